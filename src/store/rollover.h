#pragma once

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "console/platform.h"
#include "run/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

// File dates as the months rules read them: a date later than the clock (a
// file touched in the future, a clock set back) counts as the clock's time,
// so that one wrong date cannot hold the months back for years; each such
// file gets a note.
class DatesNoLaterThanClock : public FileDates {
 public:
  DatesNoLaterThanClock(const FileDates& dates, std::time_t now) : dates_(dates), now_(now) {}
  std::optional<LocalTime> modificationTime(const std::string& path) const override;
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  const FileDates& dates_;
  std::time_t now_;
  mutable std::vector<std::string> notes_;
  mutable std::set<std::string> noted_;
};

// Reads WMLOGHIS.DAT's modification time into tables.months; the month in
// progress is then the history's month (the run date's when the time cannot
// be read).
void readHistoryDate(StatisticsTables& tables, const FileDates& fileDates, const std::string& echoHistoryPath);

// Closes finished months. Reads the history's time (as readHistoryDate) and
// the log's into tables.months. When the log's (year, month) is later than
// the history's, column 13 moves into the history month's column in all four
// tables, the columns of the months in between (none of which had a storing
// run) become 0, and the month in progress becomes the log's; the totals
// stay as loaded. With skipRollover set, a changed month rolls nothing
// over and makes the run a test run. Keeps the month it closed with its
// final values (tables.closed) and column 13 as it leaves it
// (tables.beforePass), for the archive.
void rollOverMonth(StatisticsTables& tables, RunOptions& options, const FileDates& fileDates,
                   const std::string& echoHistoryPath);

}  // namespace ts
