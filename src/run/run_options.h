// The run state every step reads: the run flags and the log path of one
// run, filled by the command line, and forceTestRun, the flag profile of a
// test run.
#pragma once

#include <array>
#include <string>

namespace ts {

struct RunOptions {
  bool processLog = false;
  bool quiet = false;
  bool resetHistory = false;
  bool testRun = false;
  bool createBulletins = false;
  bool showHelp = false;
  bool keepLog = false;
  bool searchErrors = false;
  bool displayStatus = false;
  // Set by -M: a run whose month has changed rolls nothing over and stores nothing.
  bool skipRollover = false;
  std::string logPathArgument;
  std::string logFilePath;
  // One per history file, in the order echo, uplink, downlink, AKA.
  std::array<bool, 4> historyPresent{};

  bool operator==(const RunOptions&) const = default;
};

// The flag profile of a test run: process and show, store nothing.
void forceTestRun(RunOptions& options);

}  // namespace ts
