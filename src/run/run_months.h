// Which month the counts belong to. The history's date (the modification
// time of WMLOGHIS.DAT) is the time of the newest counts it holds; the log's
// date is the time of its last write. A run settles from the two, once the
// rollover step is done, the month in progress: the month whose counts
// column 13 holds. The status screen's year labels after that step, the
// summary and the bulletin pages go by it; dates printed as dates stay the
// clock's (RunDate).
#pragma once

#include <compare>
#include <ctime>
#include <optional>

#include "console/platform.h"

namespace ts {

struct YearMonth {
  int year = 1980;
  int month = 1;  // 1..12
  auto operator<=>(const YearMonth&) const = default;
  // Months from this one to a later one (negative for an earlier one).
  int monthsUntil(const YearMonth& later) const { return (later.year - year) * 12 + (later.month - month); }
};

inline YearMonth yearMonthOf(const CalendarDate& date) { return {date.year, date.month}; }

struct RunMonths {
  // WMLOGHIS.DAT's modification time as the run found it, before any save.
  std::optional<LocalTime> historyTime;
  // The log's modification time as the rollover step found it, before the
  // log pass and the emptying.
  std::optional<LocalTime> logTime;
  // The month in progress: the log's month after a rollover, otherwise the
  // history's month. Unset until the history's date has been read.
  std::optional<YearMonth> inProgress;

  // The date a save gives WMLOGHIS.DAT: the later of the log's and the
  // history's times, so that the history stays dated by its newest counts.
  std::optional<std::time_t> historySaveTime() const {
    if (logTime && historyTime) return logTime->instant > historyTime->instant ? logTime->instant : historyTime->instant;
    if (logTime) return logTime->instant;
    if (historyTime) return historyTime->instant;
    return std::nullopt;
  }
};

}  // namespace ts
