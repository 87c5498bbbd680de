// What the platform provides to the program: display, keyboard, clock,
// sleeping and file dates, each behind a small interface with a real
// implementation and an in-memory one for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ts {

class ConsoleModel;

struct CalendarDate {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const CalendarDate&) const = default;
};

// Shows the console model to a person.
class Display {
 public:
  virtual ~Display() = default;
  // The model changed; a display may batch and repaint later.
  virtual void changed(const ConsoleModel& model) = 0;
  // The program is about to pause: bring the screen up to date.
  virtual void present(const ConsoleModel& model) = 0;
  // The model rang its bell: a display that can ring rings it now, once.
  virtual void bell(const ConsoleModel& model) { changed(model); }
  // The program starts to wait for the operator, or the run ends: bring the
  // screen up to date (a stream display prints its snapshot here).
  virtual void snapshot(const ConsoleModel& model) = 0;
};

// A key as the PC BIOS keyboard service gives it.
struct Key {
  std::uint8_t charCode = 0;
  std::uint8_t scanCode = 0;
  bool operator==(const Key&) const = default;
};

namespace keys {
constexpr std::uint8_t kEnterScan = 0x1C;
constexpr std::uint8_t kLeftScan = 0x4B;
constexpr std::uint8_t kRightScan = 0x4D;
constexpr std::uint8_t kInsertScan = 0x52;
constexpr std::uint8_t kDeleteScan = 0x53;
constexpr std::uint8_t kBackspaceScan = 0x0E;
constexpr std::uint8_t kTabScan = 0x0F;
constexpr std::uint8_t kEscapeScan = 0x01;
constexpr Key kEnter{13, kEnterScan};
}  // namespace keys

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key can be read without waiting; also true at the end of input.
  virtual bool keyPressed() = 0;
  // Waits until a key is available (returns at once at the end of input).
  virtual void waitForKeyAvailable() = 0;
  // Waits for a key and removes it; at the end of input returns Enter.
  virtual Key readKey() = 0;
  // True once the input has ended and no keys are left.
  virtual bool atEnd() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate today() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
};

class FileDates {
 public:
  virtual ~FileDates() = default;
  // The local modification date of a file, if it can be read.
  virtual std::optional<CalendarDate> modificationDate(const std::string& path) const = 0;
};

}  // namespace ts
