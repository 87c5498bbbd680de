// Helpers for the log pass tests: fresh tables, a log file in a temporary
// directory, and a pass over it with the in-memory console.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory_platform.h"
#include "run/run_options.h"
#include "log/log_pass.h"
#include "store/statistics_tables.h"
#include "support/temp_dir.h"

namespace ts::testing {

// Tables as a freshly created history holds them: every slot free.
inline std::unique_ptr<StatisticsTables> freshTables() {
  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "TAGLINE%03d", i);
    std::string padded(tag);
    padded.resize(32, ' ');
    t->echo.tags[i].assign(padded);
  }
  for (int i = 1; i <= UplinkSlots; ++i) t->uplink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= DownlinkSlots; ++i) t->downlink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= AkaSlots; ++i) t->aka.addresses[i].assign(FreeNodeAddress);
  return t;
}

// Log lines joined with CR LF after each.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A sleeper that notes how many bells had rung when each pause began.
class BellCountingSleeper : public Sleeper {
 public:
  struct Pause {
    unsigned long bellsBefore;
    int milliseconds;
    bool operator==(const Pause&) const = default;
  };
  void sleepMs(int milliseconds) override { pauses.push_back({console ? console->model().bells() : 0, milliseconds}); }
  const Console* console = nullptr;
  std::vector<Pause> pauses;
};

struct PassRun {
  PassRun() : source(std::string()), keyboard(source), console(display, keyboard, sleeper) {
    sleeper.console = &console;
    tables = freshTables();
    options.processLog = true;
    options.logFilePath = dir.file("WM.LOG");
  }

  // Writes the log and runs the pass over it.
  LogPassResult run(const std::string& log) {
    writeFile(options.logFilePath, log);
    return runLogPass(*tables, options, console, dir.path());
  }
  std::string errorList() const { return readFile(dir.file("ZRTERROR.LST")); }

  TempDir dir;
  MemoryDisplay display;
  MemoryByteSource source;
  StreamKeyboard keyboard;
  BellCountingSleeper sleeper;
  Console console;
  std::unique_ptr<StatisticsTables> tables;
  RunOptions options;
};

}  // namespace ts::testing
