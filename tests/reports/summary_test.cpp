#include "reports/summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "console/memory_platform.h"

namespace ts {
namespace {

// Keeps a copy of the screen each time the program starts to wait, so the
// panel can be read as it stood during the key wait.
class CapturingDisplay : public Display {
 public:
  void changed(const ConsoleModel&) override {}
  void present(const ConsoleModel&) override {}
  void snapshot(const ConsoleModel& model) override { shots.push_back(model); }
  std::vector<ConsoleModel> shots;
};

struct SummaryRun {
  explicit SummaryRun(std::string keys = "x") : source(std::move(keys)), keyboard(source) {}

  // Runs the summary on the given tables in a run of the clock's date.
  void run(StatisticsTables& tables) { showSummary(console, options, clock, tables); }
  const ConsoleModel& duringWait() const { return display.shots.front(); }
  const ConsoleModel& screen() const { return console.model(); }

  CapturingDisplay display;
  MemoryByteSource source;
  StreamKeyboard keyboard;
  RecordingSleeper sleeper;
  Console console{display, keyboard, sleeper};
  FixedClock clock{{1994, 3, 7}};
  RunOptions options;
};

// Tables with every total 0, as after loading a fresh history.
std::unique_ptr<StatisticsTables> freshTables() { return std::make_unique<StatisticsTables>(); }

// The 36 cells of the left panel on a screen row, trailing blanks dropped.
std::string panelLine(const ConsoleModel& m, int screenRow) {
  std::string s = m.rowText(screenRow, 3, 38);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct FigureCase {
  std::string name;
  // Total index (1..14) and value, per table.
  std::vector<std::pair<int, std::int32_t>> echo, uplink, downlink;
  // Expected month table texts: row index (1..14), echo (screen columns
  // 53..58), uplink (62..67), downlink (72..77).
  struct Row {
    int index;
    std::string echo, uplink, downlink;
  };
  std::vector<Row> rows;
  std::vector<std::string> panel;  // lines 1..11 of the left panel
};

void PrintTo(const FigureCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> panelOf(const std::string& received, const std::string& messages,
                                 const std::string& forwarded, const std::string& plain,
                                 const std::string& complete, const std::string& perDayMessages,
                                 const std::string& perDayKbytes) {
  return {"Total amount of received echomail",
          "   " + received + " bytes",
          "   " + messages + " messages",
          "Total amount of forwarded echomail",
          "   " + forwarded + " bytes",
          "Average message size",
          "   plain message text : " + plain + " bytes",
          "   complete ftsc size : " + complete + " bytes",
          "Averages per day:",
          "   messages: " + perDayMessages,
          "   kbytes  : " + perDayKbytes};
}

class SummaryFigures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(SummaryFigures, MonthTableAndPanel) {
  const FigureCase& fc = GetParam();
  auto tables = freshTables();
  for (auto [i, v] : fc.echo) tables->echo.totals[static_cast<std::size_t>(i)] = v;
  for (auto [i, v] : fc.uplink) tables->uplink.totals[static_cast<std::size_t>(i)] = v;
  for (auto [i, v] : fc.downlink) tables->downlink.totals[static_cast<std::size_t>(i)] = v;
  SummaryRun s;
  s.run(*tables);

  ASSERT_FALSE(s.display.shots.empty());
  const ConsoleModel& wait = s.duringWait();
  for (std::size_t i = 0; i < fc.panel.size(); ++i) {
    EXPECT_EQ(panelLine(wait, 5 + static_cast<int>(i)), fc.panel[i]) << "panel line " << i + 1;
  }
  for (const auto& row : fc.rows) {
    const int screenRow = row.index + 6;
    const ConsoleModel& m = s.screen();  // the figures stay after the key
    EXPECT_EQ(m.rowText(screenRow, 53, 58), row.echo) << "row " << row.index;
    EXPECT_EQ(m.rowText(screenRow, 62, 67), row.uplink) << "row " << row.index;
    EXPECT_EQ(m.rowText(screenRow, 72, 77), row.downlink) << "row " << row.index;
    if (row.echo.find_first_not_of(' ') != std::string::npos) {
      EXPECT_EQ(m.cell(57, screenRow).fg, LightGreen);
    }
    EXPECT_EQ(m.cell(57, screenRow).bg, Blue);
  }
}

const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryFigures,
    ::testing::Values(
        FigureCase{"FreshHistory",
                   {},
                   {},
                   {},
                   {{1, "    0 ", "     0", "     0"},
                    {7, "    0 ", "     0", "     0"},
                    {12, "    0 ", "     0", "     0"},
                    {13, "    0 ", "     0", "     0"},
                    {14, "    0 ", "     0", "     0"},
                    {15, "    0 ", "     0", "     0"},
                    {16, "    0 ", "     0", "     0"},
                    {17, "      ", "      ", "      "}},
                   panelOf("           0", "           0", "           0", "    0", "    0", "     0", "     0")},
        // 24,990 bytes in 10 messages: 2499 bytes each, 1499 of them text.
        FigureCase{"TenMessages",
                   {{1, 4}, {14, 6}},
                   {{2, 20000}, {13, 4990}},
                   {{14, 1500}},
                   {{1, "    4 ", "     0", "     0"},
                    {2, "    0 ", "    20", "     0"},
                    {13, "    0 ", "     4", "     0"},
                    {14, "    6 ", "     0", "     1"}},
                   panelOf("       24990", "          10", "        1500", " 1499", " 2499", "     0", "     0")},
        // 100,000 messages, 36,600,000 bytes: 273 messages and 100 kB a day.
        FigureCase{"HundredThousandMessages",
                   {{12, 40000}, {13, 60000}},
                   {{14, 36600000}},
                   {},
                   {{12, "40000 ", "     0", "     0"},
                    {13, "60000 ", "     0", "     0"},
                    {14, "    0 ", " 36600", "     0"}},
                   panelOf("    36600000", "      100000", "           0", "  219", "  366", "   273", "   100")},
        // Kilobytes are cut, not rounded, toward zero.
        FigureCase{"KilobytesCut",
                   {{5, 1}},
                   {{5, 999}, {6, -1999}},
                   {{5, 1999}, {6, 1000}},
                   {{5, "    1 ", "     0", "     1"}, {6, "    0 ", "    -1", "     1"}},
                   panelOf("       -1000", "           1", "        2999", " -600", "-1000", "     0", "     0")},
        // Figures wider than their field go to the next unit, never cut:
        // 1,234,567,000 bytes are 1234 MBytes, not 123456 kBytes.
        FigureCase{"LongFiguresInTheNextUnit",
                   {{3, 1234567}, {4, 99999}, {5, 100000}},
                   {{7, 1234567000}},
                   {{7, -1234567000}},
                   {{3, "1234k ", "     0", "     0"},
                    {4, "99999 ", "     0", "     0"},
                    {5, " 100k ", "     0", "     0"},
                    {7, "    0 ", " 1234M", "-1234M"},
                    {15, "1434k ", " 1234M", "-1234M"},  // Total
                    {16, " 119k ", "102880", " -102M"},  // Average
                    {17, " -100 ", "      ", "      "}},  // Incr. %: March had 1234567 a year ago, now none
                   panelOf("  1234567000", "     1434566", " -1234567000", "  516", "  860", "  3930", "  3382")},
        // The sums wrap like 32-bit counters.
        FigureCase{"SumsWrap",
                   {{1, 1000000}},
                   {{1, kMax}, {2, 1}},
                   {{3, kMax}, {4, kMax}, {5, 2}},
                   {{1, "1000k ", " 2147M", "     0"},
                    {2, "    0 ", "     0", "     0"},
                    {3, "    0 ", "     0", " 2147M"},
                    // Total wraps as the panel's sums: kMax + 1 is -2^31.
                    {15, "1000k ", "-2147M", "     0"},
                    {16, "83333 ", " -178M", "     0"},
                    {17, "      ", "      ", "  -100"}},
                   panelOf(" -2147483648", "     1000000", "           0", "-1288", "-2147", "  2739", " -5883")}),
    [](const ::testing::TestParamInfo<FigureCase>& info) { return info.param.name; });

// Incr. %: Current plus Session against the month row of the month in
// progress (March here), on the raw counts and bytes, whole percent cut.
struct IncreaseCase {
  std::int32_t yearEarlier, current, session;
  std::string messages;  // screen columns 53..57
  std::string bytes;     // screen columns 62..67, the same figures as bytes
};

TEST(Summary, IncreaseRowComparesTheMonthInProgressWithTheSameMonthAYearEarlier) {
  const IncreaseCase cases[] = {
      {200, 150, 90, "  +20", "   +20"},
      {50, 30, 20, "    0", "     0"},
      {100, 0, 59, "  -41", "   -41"},
      {0, 5, 5, "     ", "      "},       // nothing a year earlier: blank
      {1500, 2999, 0, "  +99", "   +99"},  // on the raw figures: 1 kB to 2 kB would be +100
      {-1000, 0, -500, "  +50", "   +50"},  // a wrapped, negative figure counts by its size
      {1, 60000, 0, "  +5M", "+5999k"},    // 5999900 % does not fit: next unit, never cut
      {1000, kMax, 1, "-214M", " -214M"},  // Current plus Session wraps as the stored column will
  };
  for (const IncreaseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.yearEarlier << " " << c.current << " " << c.session);
    auto tables = freshTables();
    tables->echo.totals[3] = c.yearEarlier;
    tables->echo.totals[13] = c.current;
    tables->echo.totals[14] = c.session;
    tables->uplink.totals = tables->echo.totals;
    SummaryRun s;
    s.run(*tables);
    EXPECT_EQ(s.screen().rowText(23, 53, 57), c.messages);
    EXPECT_EQ(s.screen().rowText(23, 62, 67), c.bytes);
    EXPECT_EQ(s.screen().rowText(23, 42, 48), "Incr. %");
  }
}

// After a rollover the figures and labels go by the month in progress, not
// by the clock: on 1 December the counts may still belong to November.
TEST(Summary, GoesByTheMonthInProgress) {
  auto tables = freshTables();
  tables->months.inProgress = YearMonth{2026, 11};
  tables->echo.totals[11] = 100;  // November 2025
  tables->echo.totals[12] = 900;  // December 2025
  tables->echo.totals[13] = 120;
  tables->aka.totals[12] = -1;    // the clock's month: not the one tested
  SummaryRun s;
  s.clock.date = {2026, 12, 1};
  s.run(*tables);
  const ConsoleModel& m = s.screen();
  EXPECT_EQ(m.rowText(17, 42, 47), "Nov 25");
  EXPECT_EQ(m.rowText(16, 42, 47), "Oct 26");
  EXPECT_EQ(m.rowText(23, 53, 57), "  +20");
  EXPECT_EQ(m.rowText(25, 51, 78), " processing date : 12/1/2026");
  EXPECT_EQ(panelLine(s.duringWait(), 13), "Averages per day:");
  tables->aka.totals[11] = -1;
  SummaryRun t;
  t.run(*tables);
  EXPECT_EQ(panelLine(t.duringWait(), 13), "Press key to continue ...");
}

TEST(Summary, NegativeAkaTotalOfTheRunMonthLeavesOutThePerDayLines) {
  auto tables = freshTables();
  tables->aka.totals[3] = -1;  // March, the run month
  tables->aka.totals[4] = 5;
  SummaryRun s;
  s.run(*tables);
  ASSERT_FALSE(s.display.shots.empty());
  const ConsoleModel& wait = s.duringWait();
  EXPECT_EQ(panelLine(wait, 12), "   complete ftsc size :     0 bytes");
  for (int row = 14; row <= 23; ++row) EXPECT_EQ(panelLine(wait, row), "") << row;
}

TEST(Summary, OnlyTheRunMonthsAkaTotalCounts) {
  auto tables = freshTables();
  tables->aka.totals[2] = -1;
  tables->aka.totals[13] = -1;
  tables->aka.totals[14] = -1;
  SummaryRun s;
  s.run(*tables);
  ASSERT_FALSE(s.display.shots.empty());
  EXPECT_EQ(panelLine(s.duringWait(), 13), "Averages per day:");
}

struct PromptCase {
  std::int32_t akaTotalOfRunMonth;
  int promptRow;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << "AKA total " << c.akaTotalOfRunMonth; }

class SummaryPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(SummaryPrompt, LandsOnTheLineAfterTheLastPanelLine) {
  auto tables = freshTables();
  tables->aka.totals[3] = GetParam().akaTotalOfRunMonth;
  SummaryRun s;
  s.run(*tables);
  ASSERT_FALSE(s.display.shots.empty());
  const ConsoleModel& wait = s.duringWait();
  const int row = GetParam().promptRow;
  EXPECT_EQ(panelLine(wait, row), "Press key to continue ...");
  EXPECT_EQ(panelLine(wait, row - 1).empty(), false);
  EXPECT_EQ(panelLine(wait, row + 1), "");
  // Row 25 keeps the status line.
  EXPECT_EQ(wait.rowText(25, 1, 13), " WM.LOG file:");
}

INSTANTIATE_TEST_SUITE_P(Rows, SummaryPrompt, ::testing::Values(PromptCase{0, 16}, PromptCase{-1, 13}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) {
                           return "Row" + std::to_string(info.param.promptRow);
                         });

TEST(Summary, RedrawsTheFullScreenAndClearsQuiet) {
  auto tables = freshTables();
  tables->echo.totals[13] = 7;
  SummaryRun s;
  s.options.quiet = true;
  s.options.logFilePath = "/srv/bbs/WM.LOG";
  s.console.writeLine("Tallyscribe for Wildmail 2.0x - Version 0.95");
  tables->runDate = RunDate{1, 1, 1980, 80};
  s.clock.date = {1994, 4, 30};
  s.run(*tables);

  EXPECT_FALSE(s.options.quiet);
  EXPECT_EQ(tables->runDate.month, 4);
  EXPECT_EQ(tables->runDate.day, 30);
  const ConsoleModel& m = s.screen();
  EXPECT_EQ(m.cell(1, 1).ch, 0xD5);
  EXPECT_EQ(m.rowText(25, 51, 78), " processing date : 4/30/1994");
  EXPECT_EQ(m.rowText(19, 42, 48), "Current");
  EXPECT_EQ(m.rowText(19, 53, 58), "    7 ");
  // April 1994: January to March of this year.
  EXPECT_EQ(m.rowText(9, 42, 47), "Mar 94");
  EXPECT_EQ(m.rowText(10, 42, 47), "Apr 93");
}

TEST(Summary, LeavesTheClearedPanelInLightGreenOnBlueAndTheKeyUnread) {
  auto tables = freshTables();
  tables->uplink.totals[1] = 5000;
  SummaryRun s("k");
  s.run(*tables);
  const ConsoleModel& m = s.screen();
  EXPECT_EQ(m.windowLeft(), 3);
  EXPECT_EQ(m.windowTop(), 5);
  EXPECT_EQ(m.windowRight(), 38);
  EXPECT_EQ(m.windowBottom(), 23);
  EXPECT_EQ(m.whereX(), 1);
  EXPECT_EQ(m.whereY(), 1);
  EXPECT_EQ(m.textColour(), LightGreen);
  EXPECT_EQ(m.backgroundColour(), Blue);
  for (int row = 5; row <= 23; ++row) {
    for (int c = 3; c <= 38; ++c) EXPECT_EQ(m.cell(c, row).ch, ' ') << c << "," << row;
    EXPECT_EQ(m.cell(3, row).bg, Blue);
  }
  // The frame and the table stay.
  EXPECT_EQ(m.cell(39, 5).ch, 0xB3);
  EXPECT_EQ(m.rowText(7, 62, 67), "     5");
  EXPECT_EQ(m.cell(2, 24).ch, 0xD4);
  EXPECT_EQ(s.source.consumed(), 0u);
}

}  // namespace
}  // namespace ts
