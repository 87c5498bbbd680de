// What the platform provides to the program: display, keyboard, clock,
// sleeping and file dates, each behind a small interface with a real
// implementation and an in-memory one for tests.
#pragma once

#include <cstdint>
#include <ctime>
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

// A local date and time of day, with the instant it stands for.
struct LocalTime {
  CalendarDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::time_t instant = 0;
};

// The local time of an instant (localtime_r, so TZ applies).
inline LocalTime localTimeAt(std::time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec, instant};
}

// The instant of a local date and time (mktime, daylight saving as it applies then).
inline LocalTime localTimeOf(CalendarDate date, int hour = 0, int minute = 0, int second = 0) {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return {date, hour, minute, second, std::mktime(&local)};
}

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

  // The console calls changed() only once it has passed over this many
  // changes since the last call (it counts them down here, without a call):
  // a display that batches its repaints sets it in changed() to the changes
  // it does not need to see. 0 by default: every change is passed on.
  unsigned changesToPassOver = 0;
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
  // The local date and time of day; a clock that knows only the date gives midnight.
  virtual LocalTime now() const { return localTimeOf(today()); }
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
};

class FileDates {
 public:
  virtual ~FileDates() = default;
  // The local modification time of a file, if it can be read.
  virtual std::optional<LocalTime> modificationTime(const std::string& path) const = 0;
  // Its date alone.
  std::optional<CalendarDate> modificationDate(const std::string& path) const {
    const std::optional<LocalTime> time = modificationTime(path);
    if (!time) return std::nullopt;
    return time->date;
  }
};

}  // namespace ts
