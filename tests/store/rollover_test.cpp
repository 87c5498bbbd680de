#include "store/rollover.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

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
// 13, column 13 is 0, everything else as it was (h = 0: nothing changed).
template <typename Table, typename Cells>
void expectRolled(const Table& after, const Table& before, const Cells& cellsAfter, const Cells& cellsBefore, int h) {
  EXPECT_EQ(after.totals, before.totals);
  for (int i = 1; i <= Table::kSlots; ++i) {
    for (int c = 1; c <= 13; ++c) {
      auto expected = cellsBefore[i][c];
      if (h != 0 && c == h) expected = cellsBefore[i][13];
      if (h != 0 && c == 13) expected = 0;
      ASSERT_EQ(cellsAfter[i][c], expected) << "slot " << i << " column " << c;
    }
  }
}

void expectAllRolled(const StatisticsTables& after, const StatisticsTables& before, int h) {
  expectRolled(after.echo, before.echo, after.echo.counts, before.echo.counts, h);
  expectRolled(after.uplink, before.uplink, after.uplink.bytes, before.uplink.bytes, h);
  expectRolled(after.downlink, before.downlink, after.downlink.bytes, before.downlink.bytes, h);
  expectRolled(after.aka, before.aka, after.aka.bytes, before.aka.bytes, h);
  for (int i = 1; i <= EchoSlots; ++i) ASSERT_EQ(after.echo.tags[i], before.echo.tags[i]);
  for (int i = 1; i <= DownlinkSlots; ++i) ASSERT_EQ(after.downlink.addresses[i], before.downlink.addresses[i]);
}

struct MonthCase {
  CalendarDate log;
  CalendarDate history;
  int rolledInto;  // the column that takes column 13, 0 for no rollover
};

TEST(RollOverMonth, ComparesOnlyTheMonthsOfLogAndHistory) {
  const std::vector<MonthCase> cases = {
      {{1994, 1, 2}, {1993, 12, 30}, 12},  // January after December
      {{1994, 1, 2}, {1993, 11, 30}, 0},   // January after November: no December save, nothing moves
      {{1994, 3, 1}, {1994, 1, 31}, 1},    // no saving run in February
      {{1993, 12, 2}, {1993, 11, 30}, 11},
      {{1994, 2, 1}, {1994, 1, 1}, 1},
      {{1994, 5, 1}, {1994, 5, 31}, 0},    // equal months
      {{1995, 5, 1}, {1993, 5, 1}, 0},     // equal months, other years
      {{1994, 4, 1}, {1994, 7, 1}, 0},     // a log older than the history
      {{1994, 12, 1}, {1995, 1, 1}, 1},    // only months count: 12 is greater than 1
      {{1994, 12, 1}, {1994, 12, 31}, 0},
  };
  for (const MonthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "log month " << c.log.month << ", history month " << c.history.month);
    auto before = filledTables();
    auto tables = filledTables();
    RunOptions options;
    options.processLog = true;
    options.logFilePath = kLog;
    MemoryFileDates dates;
    dates.dates[kLog] = c.log;
    dates.dates[kHistory] = c.history;
    rollOverMonth(*tables, options, dates, kHistory);
    expectAllRolled(*tables, *before, c.rolledInto);
    EXPECT_FALSE(options.keepLog);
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
    RunOptions options;
    options.logFilePath = kLog;
    MemoryFileDates dates;
    dates.dates[logDated ? kLog : kHistory] = {1994, logDated ? 4 : 1, 1};
    rollOverMonth(*tables, options, dates, kHistory);
    expectAllRolled(*tables, *before, 0);
  }
}

}  // namespace
}  // namespace ts
