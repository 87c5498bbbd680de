#pragma once

#include <string>

#include "console/platform.h"
#include "run/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

// Closes a finished month: when the log is from a later month than the last
// history save, column 13 moves into the history month's column in all four
// tables. With skipRollover set, a changed month makes the run a test run.
void rollOverMonth(StatisticsTables& tables, RunOptions& options, const FileDates& fileDates,
                   const std::string& echoHistoryPath);

}  // namespace ts
