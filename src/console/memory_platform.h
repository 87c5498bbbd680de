// In-memory platform services for tests: a display that records snapshots,
// scripted keys, a fixed clock, a sleeper that only records, file dates by name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/snapshot.h"

namespace ts {

class MemoryDisplay : public Display {
 public:
  void changed(const ConsoleModel&) override { ++changes; }
  void present(const ConsoleModel&) override { ++presents; }
  void snapshot(const ConsoleModel& model) override { snapshots.push_back(screenSnapshot(model)); }
  unsigned long changes = 0;
  unsigned long presents = 0;
  std::vector<std::string> snapshots;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(CalendarDate date = {1994, 3, 5}) : date(date) {}
  CalendarDate today() const override { return time ? time->date : date; }
  LocalTime now() const override { return time ? *time : localTimeOf(date); }
  CalendarDate date;
  std::optional<LocalTime> time;  // a time of day as well, when set
};

class RecordingSleeper : public Sleeper {
 public:
  void sleepMs(int milliseconds) override { pauses.push_back(milliseconds); }
  std::vector<int> pauses;
};

// File times by path: a full local time in times, or a date alone (at
// midnight) in dates.
class MemoryFileDates : public FileDates {
 public:
  std::optional<LocalTime> modificationTime(const std::string& path) const override {
    if (auto it = times.find(path); it != times.end()) return it->second;
    if (auto it = dates.find(path); it != dates.end()) return localTimeOf(it->second);
    return std::nullopt;
  }
  std::map<std::string, LocalTime> times;
  std::map<std::string, CalendarDate> dates;
};

// A console over in-memory services, with the keys given as input bytes.
struct MemoryConsole {
  explicit MemoryConsole(std::string input = {})
      : source(std::move(input)), keyboard(source), console(display, keyboard, sleeper) {}
  MemoryDisplay display;
  MemoryByteSource source;
  StreamKeyboard keyboard;
  RecordingSleeper sleeper;
  Console console;
};

}  // namespace ts
