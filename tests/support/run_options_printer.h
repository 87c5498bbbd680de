// Prints RunOptions in test failures as the flags that are set and the
// paths, so that a comparison of two whole option sets reads at a glance.
#pragma once

#include <ostream>

#include "run/run_options.h"

namespace ts {

inline void PrintTo(const RunOptions& o, std::ostream* os) {
  *os << "{";
  const std::pair<const char*, bool> flags[] = {
      {"processLog", o.processLog},       {"quiet", o.quiet},
      {"resetHistory", o.resetHistory},   {"testRun", o.testRun},
      {"createBulletins", o.createBulletins}, {"showHelp", o.showHelp},
      {"keepLog", o.keepLog},             {"searchErrors", o.searchErrors},
      {"displayStatus", o.displayStatus}, {"skipRollover", o.skipRollover},
  };
  for (const auto& [name, set] : flags) {
    if (set) *os << " " << name;
  }
  *os << " | logPathArgument \"" << o.logPathArgument << "\" logFilePath \"" << o.logFilePath
      << "\" historyPresent ";
  for (const bool present : o.historyPresent) *os << (present ? '1' : '0');
  *os << " }";
}

}  // namespace ts
