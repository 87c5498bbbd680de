#include "store/rollover.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "console/memory_platform.h"

namespace ts {
namespace {

const std::string kLog = "/srv/bbs/WM.LOG";
const std::string kHistory = "WMLOGHIS.DAT";

// Tables with a distinct value in every cell, key and total.
std::unique_ptr<StatisticsTables> filledTables() {
  auto t = std::make_unique<StatisticsTables>();
  std::mt19937 random(7);
  for (int i = 1; i <= EchoSlots; ++i) {
    t->echo.tags[i].assign("AREA" + std::to_string(i));
    for (int c = 1; c <= 13; ++c) t->echo.counts[i][c] = static_cast<std::uint16_t>(random() | 1);
  }
  auto fillNodes = [&](auto& table) {
    for (int i = 1; i <= table.kSlots; ++i) {
      table.addresses[i].assign("2:240/" + std::to_string(i));
      for (int c = 1; c <= 13; ++c) table.bytes[i][c] = static_cast<std::int32_t>(random() | 1);
    }
  };
  fillNodes(t->uplink);
  fillNodes(t->downlink);
  fillNodes(t->aka);
  for (int k = 1; k <= 14; ++k) {
    t->echo.totals[k] = k;
    t->uplink.totals[k] = 100 + k;
    t->downlink.totals[k] = 200 + k;
    t->aka.totals[k] = 300 + k;
  }
  return t;
}

// Compares a table after the rollover with it before: column h took column
// 13, column 13 is 0, the zeroed columns are 0, everything else as it was
// (h = 0: nothing changed). The totals stay as loaded.
template <typename Table, typename Cells>
void expectRolled(const Table& after, const Table& before, const Cells& cellsAfter, const Cells& cellsBefore, int h,
                  const std::set<int>& zeroed) {
  EXPECT_EQ(after.totals, before.totals);
  for (int i = 1; i <= Table::kSlots; ++i) {
    for (int c = 1; c <= 13; ++c) {
      auto expected = cellsBefore[i][c];
      if (h != 0 && c == h) expected = cellsBefore[i][13];
      if (h != 0 && (c == 13 || zeroed.count(c))) expected = 0;
      ASSERT_EQ(cellsAfter[i][c], expected) << "slot " << i << " column " << c;
    }
  }
}

void expectAllRolled(const StatisticsTables& after, const StatisticsTables& before, int h,
                     const std::set<int>& zeroed = {}) {
  expectRolled(after.echo, before.echo, after.echo.counts, before.echo.counts, h, zeroed);
  expectRolled(after.uplink, before.uplink, after.uplink.bytes, before.uplink.bytes, h, zeroed);
  expectRolled(after.downlink, before.downlink, after.downlink.bytes, before.downlink.bytes, h, zeroed);
  expectRolled(after.aka, before.aka, after.aka.bytes, before.aka.bytes, h, zeroed);
  for (int i = 1; i <= EchoSlots; ++i) ASSERT_EQ(after.echo.tags[i], before.echo.tags[i]);
  for (int i = 1; i <= DownlinkSlots; ++i) ASSERT_EQ(after.downlink.addresses[i], before.downlink.addresses[i]);
}

struct MonthCase {
  CalendarDate log;
  CalendarDate history;
  int rolledInto;         // the column that takes column 13, 0 for no rollover
  std::set<int> zeroed;   // months between, which had no storing run
  YearMonth inProgress;   // the month whose counts column 13 then holds
};

TEST(RollOverMonth, ComparesYearAndMonthOfLogAndHistory) {
  const std::vector<MonthCase> cases = {
      {{1994, 1, 2}, {1993, 12, 30}, 12, {}, {1994, 1}},   // January after December
      {{1993, 12, 2}, {1993, 11, 30}, 11, {}, {1993, 12}},
      {{2026, 12, 1}, {2026, 11, 30}, 11, {}, {2026, 12}},
      // Months without a storing run hold the year before: they become 0.
      {{1994, 1, 2}, {1993, 11, 30}, 11, {12}, {1994, 1}},  // no December save
      {{1994, 3, 1}, {1994, 1, 31}, 1, {2}, {1994, 3}},     // no February save
      {{2027, 2, 1}, {2026, 3, 1}, 3, {4, 5, 6, 7, 8, 9, 10, 11, 12, 1}, {2027, 2}},  // February 2026 is a year back
      // A year and more: every column but the closing one becomes 0.
      {{2027, 3, 5}, {2026, 3, 20}, 3, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2027, 3}},
      // More than a year: the closing month is older than the twelve months
      // the columns show, so its column is cleared too.
      {{1995, 5, 1}, {1993, 5, 1}, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1995, 5}},
      {{2026, 12, 15}, {2025, 11, 20}, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2026, 12}},
      // No rollover: the same month, or a log older than the history.
      {{1994, 5, 1}, {1994, 5, 31}, 0, {}, {1994, 5}},
      {{1994, 12, 1}, {1994, 12, 31}, 0, {}, {1994, 12}},
      {{1994, 4, 1}, {1994, 7, 1}, 0, {}, {1994, 7}},      // a log restored from a backup
      {{1994, 12, 1}, {1995, 1, 1}, 0, {}, {1995, 1}},     // December 1994 is before January 1995
      {{1994, 5, 1}, {1995, 5, 1}, 0, {}, {1995, 5}},
  };
  for (const MonthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "log " << c.log.month << "/" << c.log.year << ", history "
                                      << c.history.month << "/" << c.history.year);
    auto before = filledTables();
    auto tables = filledTables();
    RunOptions options;
    options.processLog = true;
    options.logFilePath = kLog;
    MemoryFileDates dates;
    dates.dates[kLog] = c.log;
    dates.dates[kHistory] = c.history;
    rollOverMonth(*tables, options, dates, kHistory);
    expectAllRolled(*tables, *before, c.rolledInto, c.zeroed);
    EXPECT_FALSE(options.keepLog);
    ASSERT_TRUE(tables->months.inProgress.has_value());
    EXPECT_EQ(*tables->months.inProgress, c.inProgress);
    EXPECT_EQ(monthInProgress(*tables), c.inProgress);
    ASSERT_TRUE(tables->months.logTime && tables->months.historyTime);
    EXPECT_EQ(tables->months.logTime->date, c.log);
    EXPECT_EQ(tables->months.historyTime->date, c.history);
  }
}

TEST(RollOverMonth, SkipRolloverMakesAChangedMonthATestRun) {
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "month changed" : "same month");
    auto before = filledTables();
    auto tables = filledTables();
    RunOptions options;
    options.processLog = true;
    options.skipRollover = true;
    options.logFilePath = kLog;
    MemoryFileDates dates;
    dates.dates[kLog] = {1994, changed ? 4 : 3, 1};
    dates.dates[kHistory] = {1994, 3, 1};
    rollOverMonth(*tables, options, dates, kHistory);
    expectAllRolled(*tables, *before, 0);
    EXPECT_EQ(monthInProgress(*tables), (YearMonth{1994, 3}));  // column 13 still holds the history's month
    EXPECT_EQ(options.keepLog, changed);
    EXPECT_EQ(options.displayStatus, changed);
    EXPECT_TRUE(options.processLog);
    EXPECT_FALSE(options.resetHistory);
  }
}

TEST(RollOverMonth, ADateThatCannotBeReadChangesNothing) {
  for (const bool logDated : {true, false}) {
    auto before = filledTables();
    auto tables = filledTables();
    tables->runDate = {9, 8, 2026, 126};
    RunOptions options;
    options.logFilePath = kLog;
    MemoryFileDates dates;
    dates.dates[logDated ? kLog : kHistory] = {1994, logDated ? 4 : 1, 1};
    rollOverMonth(*tables, options, dates, kHistory);
    expectAllRolled(*tables, *before, 0);
    // Without the history's date the month in progress is the clock's.
    EXPECT_EQ(monthInProgress(*tables), logDated ? (YearMonth{2026, 8}) : (YearMonth{1994, 1}));
  }
}

TEST(ReadHistoryDate, TheHistorysMonthIsInProgressUntilARollover) {
  auto tables = std::make_unique<StatisticsTables>();
  tables->runDate = {1, 12, 2026, 126};
  MemoryFileDates dates;
  dates.times[kHistory] = localTimeOf({2026, 11, 30}, 23, 50);
  readHistoryDate(*tables, dates, kHistory);
  ASSERT_TRUE(tables->months.historyTime.has_value());
  EXPECT_EQ(tables->months.historyTime->hour, 23);
  EXPECT_EQ(tables->months.historyTime->minute, 50);
  EXPECT_EQ(monthInProgress(*tables), (YearMonth{2026, 11}));
  EXPECT_FALSE(tables->months.logTime.has_value());
}

// The save dates WMLOGHIS.DAT by the newest counts it holds: the later of
// the log's time as found and the history's time before the run.
TEST(RunMonths, HistorySaveTimeIsTheLaterOfLogAndHistory) {
  RunMonths months;
  EXPECT_FALSE(months.historySaveTime().has_value());
  const LocalTime history = localTimeOf({2026, 11, 30}, 6, 0);
  const LocalTime log = localTimeOf({2026, 11, 30}, 23, 50);
  months.historyTime = history;
  EXPECT_EQ(months.historySaveTime(), history.instant);
  months.logTime = log;
  EXPECT_EQ(months.historySaveTime(), log.instant);
  months.historyTime = localTimeOf({2026, 12, 2}, 6, 0);  // a log restored from a backup
  EXPECT_EQ(months.historySaveTime(), months.historyTime->instant);
  months.historyTime.reset();
  EXPECT_EQ(months.historySaveTime(), log.instant);
}

// A log touched in the future rolls over as if written now, and the save
// dates the history by the clock, not years ahead; a date up to the clock
// passes unchanged. One note per file, however often it is read.
TEST(RollOverMonth, AFileDateLaterThanTheClockCountsAsTheClocksTime) {
  const LocalTime now = localTimeOf({2026, 12, 1}, 6, 0);
  auto tables = filledTables();
  RunOptions options;
  options.processLog = true;
  options.logFilePath = kLog;
  MemoryFileDates real;
  real.times[kLog] = localTimeOf({2031, 6, 1}, 12, 0);
  real.times[kHistory] = localTimeOf({2026, 11, 30}, 6, 0);
  const DatesNoLaterThanClock dates(real, now.instant);
  rollOverMonth(*tables, options, dates, kHistory);
  readHistoryDate(*tables, dates, kHistory);
  rollOverMonth(*tables, options, dates, kHistory);
  EXPECT_EQ(monthInProgress(*tables), (YearMonth{2026, 12}));
  ASSERT_TRUE(tables->months.logTime && tables->months.historyTime);
  EXPECT_EQ(tables->months.logTime->instant, now.instant);
  EXPECT_EQ(tables->months.historyTime->instant, real.times[kHistory].instant);
  EXPECT_EQ(tables->months.historySaveTime(), now.instant);
  ASSERT_EQ(dates.notes().size(), 1u);
  EXPECT_NE(dates.notes()[0].find(kLog), std::string::npos);
  EXPECT_NE(dates.notes()[0].find("2031-06-01 12:00, later than the clock (2026-12-01 06:00)"), std::string::npos)
      << dates.notes()[0];
}

}  // namespace
}  // namespace ts
