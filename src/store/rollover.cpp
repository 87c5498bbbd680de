#include "store/rollover.h"

#include <algorithm>
#include <cstdio>

namespace ts {
namespace {

bool validMonth(int month) { return month >= 1 && month <= 12; }

// Column 13 into column h and then cleared; the `skipped` columns after h
// (months without a storing run, still holding the year before; twelve
// reach round to h itself) cleared.
// The totals stay as loaded: the summary of this run shows the month just
// closed under "Current".
template <typename Table, typename Cells>
void rollColumns(Table&, Cells& cells, int h, int skipped) {
  for (int i = 1; i <= Table::kSlots; ++i) cells[i][h] = cells[i][CurrentColumn];
  for (int i = 1; i <= Table::kSlots; ++i) cells[i][CurrentColumn] = 0;
  for (int k = 1; k <= skipped; ++k) {
    const int column = (h - 1 + k) % 12 + 1;
    for (int i = 1; i <= Table::kSlots; ++i) cells[i][column] = 0;
  }
}

std::string shown(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute);
  return text;
}

}  // namespace

std::optional<LocalTime> DatesNoLaterThanClock::modificationTime(const std::string& path) const {
  std::optional<LocalTime> time = dates_.modificationTime(path);
  if (!time || time->instant <= now_) return time;
  const LocalTime clock = localTimeAt(now_);
  if (noted_.insert(path).second) {
    notes_.push_back(path + " is dated " + shown(*time) + ", later than the clock (" + shown(clock) +
                     "): the months go by the clock's time");
  }
  return clock;
}

void readHistoryDate(StatisticsTables& tables, const FileDates& fileDates, const std::string& echoHistoryPath) {
  RunMonths& months = tables.months;
  months.historyTime = fileDates.modificationTime(echoHistoryPath);
  if (months.historyTime && validMonth(months.historyTime->date.month)) {
    months.inProgress = yearMonthOf(months.historyTime->date);
  } else {
    months.inProgress = YearMonth{tables.runDate.year, tables.runDate.month};
  }
}

namespace {

void rollOver(StatisticsTables& tables, RunOptions& options, const FileDates& fileDates,
              const std::string& echoHistoryPath) {
  readHistoryDate(tables, fileDates, echoHistoryPath);
  RunMonths& months = tables.months;
  months.logTime = fileDates.modificationTime(options.logFilePath);
  // A date that cannot be read changes nothing.
  if (!months.logTime || !months.historyTime || !validMonth(months.logTime->date.month) ||
      !validMonth(months.historyTime->date.month)) {
    return;
  }
  const YearMonth logMonth = yearMonthOf(months.logTime->date);
  const YearMonth historyMonth = yearMonthOf(months.historyTime->date);
  const int monthsLater = historyMonth.monthsUntil(logMonth);
  if (monthsLater <= 0) return;  // the same month, or a log older than the history

  if (options.skipRollover) {
    forceTestRun(options);
    return;
  }
  const int h = historyMonth.month;
  tables.closed = ClosedMonth{historyMonth, currentColumns(tables)};
  // A year on, every column but the closing month's is cleared. More than a
  // year on, the closing month itself lies before the twelve months the
  // columns show (its column would be read as a year later): cleared too.
  const int skipped = std::min(monthsLater - 1, 11) + (monthsLater > 12 ? 1 : 0);
  rollColumns(tables.echo, tables.echo.counts, h, skipped);
  rollColumns(tables.uplink, tables.uplink.bytes, h, skipped);
  rollColumns(tables.downlink, tables.downlink.bytes, h, skipped);
  rollColumns(tables.aka, tables.aka.bytes, h, skipped);
  months.inProgress = logMonth;
}

}  // namespace

void rollOverMonth(StatisticsTables& tables, RunOptions& options, const FileDates& fileDates,
                   const std::string& echoHistoryPath) {
  tables.closed.reset();
  rollOver(tables, options, fileDates, echoHistoryPath);
  tables.beforePass = currentColumns(tables);
}

}  // namespace ts
