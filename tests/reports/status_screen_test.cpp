#include "reports/status_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/memory_platform.h"

namespace ts {
namespace {

constexpr std::uint8_t kTopLeft = 0xD5, kHorizontal = 0xCD, kTopRight = 0xB8, kVertical = 0xB3,
                       kBottomLeft = 0xD4, kBottomRight = 0xBE, kTopJunction = 0xD1, kBottomJunction = 0xCF;

struct Drawn {
  explicit Drawn(std::string path = "/srv/bbs/WM.LOG", CalendarDate date = {1994, 3, 7}, bool quiet = false)
      : clock(date) {
    options.logFilePath = std::move(path);
    options.quiet = quiet;
    drawStatusScreen(mc.console, options, clock, runDate);
  }
  const ConsoleModel& screen() const { return mc.console.model(); }
  MemoryConsole mc;
  FixedClock clock;
  RunOptions options;
  RunDate runDate;
};

// The characters of a screen row, columns from..to, as text.
std::string text(const ConsoleModel& m, int row, int from, int to) { return m.rowText(row, from, to); }

TEST(StatusScreen, TakesTheRunDateFromTheClock) {
  Drawn d("/x/WM.LOG", {2003, 11, 28});
  EXPECT_EQ(d.runDate.year, 2003);
  EXPECT_EQ(d.runDate.month, 11);
  EXPECT_EQ(d.runDate.day, 28);
  EXPECT_EQ(d.runDate.shortYear, 103);

  Drawn quiet("/x/WM.LOG", {1993, 12, 1}, true);
  EXPECT_EQ(quiet.runDate.year, 1993);
  EXPECT_EQ(quiet.runDate.shortYear, 93);
}

TEST(StatusScreen, TitleBarIsBlueOnCyanWithItsFrame) {
  Drawn d;
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(m.cell(1, 1), (Cell{kTopLeft, Blue, Cyan}));
  EXPECT_EQ(m.cell(80, 1), (Cell{kTopRight, Blue, Cyan}));
  for (int c = 2; c <= 79; ++c) {
    EXPECT_EQ(m.cell(c, 1), (Cell{kHorizontal, Blue, Cyan})) << "row 1 column " << c;
    EXPECT_EQ(m.cell(c, 3), (Cell{kHorizontal, Blue, Cyan})) << "row 3 column " << c;
  }
  EXPECT_EQ(m.cell(1, 3), (Cell{kBottomLeft, Blue, Cyan}));
  EXPECT_EQ(m.cell(80, 3), (Cell{kBottomRight, Blue, Cyan}));

  const std::string title = "\xB3 Tallyscribe for Wildmail v0.95";
  EXPECT_EQ(text(m, 2, 1, static_cast<int>(title.size())), title);
  EXPECT_EQ(m.cell(2, 2).fg, Blue);
  EXPECT_EQ(m.cell(80, 2), (Cell{kVertical, Blue, Cyan}));
  for (int c = static_cast<int>(title.size()) + 1; c <= 79; ++c) {
    EXPECT_EQ(m.cell(c, 2).ch, ' ') << c;
    EXPECT_EQ(m.cell(c, 2).bg, Cyan) << c;
  }
}

TEST(StatusScreen, BoxFrameCornersAndJunctionsOnlyAtColumn39) {
  Drawn d;
  const ConsoleModel& m = d.screen();
  const Cell blankOnBlue{' ', Yellow, Blue};
  for (int row : {4, 24}) {
    EXPECT_EQ(m.cell(1, row), blankOnBlue) << row;
    EXPECT_EQ(m.cell(80, row), blankOnBlue) << row;
  }
  EXPECT_EQ(m.cell(2, 4), (Cell{kTopLeft, Yellow, Blue}));
  EXPECT_EQ(m.cell(79, 4), (Cell{kTopRight, Yellow, Blue}));
  EXPECT_EQ(m.cell(2, 24), (Cell{kBottomLeft, Yellow, Blue}));
  EXPECT_EQ(m.cell(79, 24), (Cell{kBottomRight, Yellow, Blue}));
  EXPECT_EQ(m.cell(39, 4), (Cell{kTopJunction, Yellow, Blue}));
  EXPECT_EQ(m.cell(39, 24), (Cell{kBottomJunction, Yellow, Blue}));

  // Everything else on the top and bottom border is a plain line, also at
  // columns 50, 59 and 69; the top border carries the panel title at 4..13.
  for (int c = 3; c <= 78; ++c) {
    if (c == 39) continue;
    EXPECT_EQ(m.cell(c, 24), (Cell{kHorizontal, Yellow, Blue})) << "row 24 column " << c;
    if (c >= 4 && c <= 13) continue;
    EXPECT_EQ(m.cell(c, 4), (Cell{kHorizontal, Yellow, Blue})) << "row 4 column " << c;
  }
}

TEST(StatusScreen, PanelTitleReplacesTheTopBorderInWhiteOnGreen) {
  Drawn d;
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(text(m, 4, 4, 13), " ECHOMAIL ");
  for (int c = 4; c <= 13; ++c) {
    EXPECT_EQ(m.cell(c, 4).fg, White) << c;
    EXPECT_EQ(m.cell(c, 4).bg, Green) << c;
  }
  EXPECT_EQ(m.cell(3, 4), (Cell{kHorizontal, Yellow, Blue}));
  EXPECT_EQ(m.cell(14, 4), (Cell{kHorizontal, Yellow, Blue}));
}

TEST(StatusScreen, BarsStandInColumns2_39_50_59_69_79OfRows5To23) {
  Drawn d;
  const ConsoleModel& m = d.screen();
  const std::set<int> bars = {2, 39, 50, 59, 69, 79};
  for (int row = 5; row <= 23; ++row) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& cell = m.cell(c, row);
      EXPECT_EQ(cell.bg, Blue) << "column " << c << " row " << row;
      if (bars.count(c)) {
        EXPECT_EQ(cell, (Cell{kVertical, Yellow, Blue})) << "column " << c << " row " << row;
      } else {
        EXPECT_NE(cell.ch, kVertical) << "column " << c << " row " << row;
      }
    }
    // The progress pane (columns 3 to 38) starts blank.
    EXPECT_EQ(text(m, row, 3, 38), std::string(36, ' ')) << row;
  }
}

TEST(StatusScreen, LabelsStandAtTheirScreenPositionsInYellowOnBlue) {
  struct Label {
    int column, row;
    std::string text;
  };
  const Label labels[] = {
      {40, 5, "Statistics"}, {40, 6, "for month"}, {42, 19, "Current"}, {42, 20, "Session"},
      {42, 21, "Total"},     {42, 22, "Average"},  {42, 23, "Incr. %"}, {52, 5, "tossed"},
      {53, 6, "msgs"},       {61, 5, "recvd."},    {61, 6, "kBytes"},   {71, 5, "packed"},
      {71, 6, "kBytes"},
  };
  Drawn d;
  const ConsoleModel& m = d.screen();
  for (const Label& l : labels) {
    const int end = l.column + static_cast<int>(l.text.size()) - 1;
    EXPECT_EQ(text(m, l.row, l.column, end), l.text);
    for (int c = l.column; c <= end; ++c) {
      EXPECT_EQ(m.cell(c, l.row).fg, Yellow) << l.text;
      EXPECT_EQ(m.cell(c, l.row).bg, Blue) << l.text;
    }
  }
  // Nothing but the labels in the rows below the month rows.
  EXPECT_EQ(text(m, 21, 40, 49), "  Total   ");
  EXPECT_EQ(text(m, 21, 51, 58), std::string(8, ' '));
}

struct YearCase {
  CalendarDate date;
  std::string expected[12];  // screen columns 46..48 of the month rows
};

void PrintTo(const YearCase& c, std::ostream* os) { *os << c.date.month << "/" << c.date.year; }

class MonthRows : public ::testing::TestWithParam<YearCase> {};

TEST_P(MonthRows, MonthsBeforeTheRunMonthCarryThisYear) {
  const YearCase& yc = GetParam();
  Drawn d("/srv/bbs/WM.LOG", yc.date);
  const ConsoleModel& m = d.screen();
  for (int month = 1; month <= 12; ++month) {
    const int row = month + 6;
    EXPECT_EQ(text(m, row, 42, 44), std::string(MonthNames[static_cast<std::size_t>(month)])) << month;
    EXPECT_EQ(text(m, row, 45, 45), " ");
    EXPECT_EQ(text(m, row, 46, 48), yc.expected[month - 1]) << "month " << month;
    EXPECT_EQ(m.cell(46, row).fg, Yellow);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Years, MonthRows,
    ::testing::Values(
        YearCase{{1994, 1, 15}, {"93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 "}},
        YearCase{{1994, 3, 7}, {"94 ", "94 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 "}},
        YearCase{{1993, 12, 1}, {"93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "93 ", "92 "}},
        // Two digits from 2000 on as before it.
        YearCase{{2000, 3, 1}, {"00 ", "00 ", "99 ", "99 ", "99 ", "99 ", "99 ", "99 ", "99 ", "99 ", "99 ", "99 "}},
        YearCase{{2001, 1, 1}, {"00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 ", "00 "}},
        YearCase{{2024, 12, 31}, {"24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "24 ", "23 "}},
        YearCase{{2026, 2, 1}, {"26 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 ", "25 "}}),
    [](const ::testing::TestParamInfo<YearCase>& info) {
      return std::to_string(info.param.date.year) + "_" + std::to_string(info.param.date.month);
    });

TEST(StatusScreen, YearLabelsAreTwoDigits) {
  const std::pair<int, const char*> cases[] = {{1994, "94"}, {1999, "99"}, {2000, "00"}, {2009, "09"},
                                               {2026, "26"}, {2105, "05"}};
  for (const auto& [year, label] : cases) EXPECT_EQ(yearLabel(year), label) << year;
}

// Once the month in progress is known the labels go by it, not by the clock:
// a run on 1 December whose counts still belong to November.
TEST(StatusScreen, YearLabelsGoByTheMonthInProgressWhenGiven) {
  MemoryConsole mc;
  FixedClock clock({2026, 12, 1});
  RunOptions options;
  RunDate runDate;
  drawStatusScreen(mc.console, options, clock, runDate, YearMonth{2026, 11});
  const ConsoleModel& m = mc.console.model();
  EXPECT_EQ(text(m, 16, 42, 47), "Oct 26");
  EXPECT_EQ(text(m, 17, 42, 47), "Nov 25");
  EXPECT_EQ(text(m, 18, 42, 47), "Dec 25");
  EXPECT_EQ(text(m, 25, 51, 78), " processing date : 12/1/2026");  // printed dates stay the clock's
  drawStatusScreen(mc.console, options, clock, runDate);
  EXPECT_EQ(text(m, 17, 42, 47), "Nov 26");
  EXPECT_EQ(text(m, 18, 42, 47), "Dec 25");
}

TEST(StatusScreen, StatusLineShowsPathAndDateInBlackOnLightGrey) {
  Drawn d("/srv/bbs/WM.LOG", {1993, 12, 1});
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(text(m, 25, 1, 13), " WM.LOG file:");
  EXPECT_EQ(text(m, 25, 14, 15), "  ");
  EXPECT_EQ(text(m, 25, 16, 30), "/srv/bbs/WM.LOG");
  EXPECT_EQ(text(m, 25, 31, 50), std::string(20, ' '));
  EXPECT_EQ(text(m, 25, 51, 80), " processing date : 12/1/1993  ");
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(m.cell(c, 25).fg, Black) << c;
    EXPECT_EQ(m.cell(c, 25).bg, LightGrey) << c;
  }
}

TEST(StatusScreen, PathOf36CharactersIsOverwrittenAtColumn51) {
  const std::string path = "/srv/bbs/mail/wildmail/log/WM12.LOG";  // 35 characters
  ASSERT_EQ(path.size(), 35u);
  Drawn fits(path);
  EXPECT_EQ(text(fits.screen(), 25, 16, 50), path);

  Drawn over(path + "X");
  EXPECT_EQ(text(over.screen(), 25, 16, 50), path);
  EXPECT_EQ(text(over.screen(), 25, 51, 69), " processing date : ");
}

TEST(StatusScreen, LongPathIsCutTo64CharactersOnTheStatusLineOnly) {
  // 100 characters: the 63rd and 64th are "ab", the 65th "c".
  std::string path = "/" + std::string(61, 'p') + "abc" + std::string(35, 'q');
  ASSERT_EQ(path.size(), 100u);
  Drawn d(path, {1994, 3, 7});
  const ConsoleModel& m = d.screen();
  // The status line did not scroll: its label is still there.
  EXPECT_EQ(text(m, 25, 1, 13), " WM.LOG file:");
  EXPECT_EQ(text(m, 25, 16, 50), path.substr(0, 35));
  // " processing date : 3/7/1994" is 27 characters: columns 51 to 77.
  EXPECT_EQ(text(m, 25, 51, 77), " processing date : 3/7/1994");
  EXPECT_EQ(text(m, 25, 78, 79), "ab");
  EXPECT_EQ(text(m, 25, 80, 80), " ");
  EXPECT_EQ(d.options.logFilePath, path);  // the path itself is not cut
  // The box above is untouched by the status line.
  EXPECT_EQ(m.cell(2, 24).ch, kBottomLeft);
}

TEST(StatusScreen, AUtf8PathShowsCodePageGlyphsAndIsCutBy64Characters) {
  // 100 characters, 163 bytes: the 63rd and 64th are "ab", the 65th "c".
  std::string path = "/";
  for (int i = 0; i < 61; ++i) path += i == 0 ? "\u20ac" : "\u00e4";  // a euro sign has no glyph
  path += "abc" + std::string(35, 'q');
  Drawn d(path, {1994, 3, 7});
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(text(m, 25, 1, 13), " WM.LOG file:");
  EXPECT_EQ(text(m, 25, 16, 20), "/?\x84\x84\x84");
  EXPECT_EQ(text(m, 25, 50, 50), "\x84");
  EXPECT_EQ(text(m, 25, 51, 77), " processing date : 3/7/1994");
  EXPECT_EQ(text(m, 25, 78, 79), "ab");
  EXPECT_EQ(text(m, 25, 80, 80), " ");
  EXPECT_EQ(d.options.logFilePath, path);
}

TEST(QuietBanner, ShowsAUtf8PathAsCodePageGlyphs) {
  Drawn d("/srv/b\u00e4r/\u6f22/WM.LOG", {2001, 10, 9}, true);
  EXPECT_EQ(text(d.screen(), 2, 1, 46), "processing /srv/b\x84r/?/WM.LOG for day 10/9/2001");
}

TEST(StatusScreen, LeavesTheProgressPaneAsWindowInWhiteOnBlue) {
  Drawn d;
  Console& console = d.mc.console;
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(m.windowLeft(), 3);
  EXPECT_EQ(m.windowTop(), 5);
  EXPECT_EQ(m.windowRight(), 37);
  EXPECT_EQ(m.windowBottom(), 22);
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 1);
  EXPECT_EQ(m.textColour(), White);
  EXPECT_EQ(m.backgroundColour(), Blue);

  // Unpositioned lines scroll inside the pane and leave the frame alone.
  for (int i = 1; i <= 20; ++i) console.writeLine("- search WMLOGHIS.DAT " + std::to_string(i));
  EXPECT_EQ(text(m, 5, 3, 26), "- search WMLOGHIS.DAT 4 ");
  EXPECT_EQ(text(m, 21, 3, 26), "- search WMLOGHIS.DAT 20");
  EXPECT_EQ(m.cell(3, 21), (Cell{'-', White, Blue}));
  EXPECT_EQ(m.cell(39, 5).ch, kVertical);
  EXPECT_EQ(m.cell(3, 23).ch, ' ');
  EXPECT_EQ(m.cell(3, 24).ch, kHorizontal);
}

TEST(StatusScreen, RedrawRepaintsFromScratch) {
  Drawn d;
  Console& console = d.mc.console;
  console.writeLine("- found WMLOGHIS.DAT ...");
  console.window(1, 1, 80, 25);
  console.gotoXY(45, 10);
  console.write("junk");
  d.clock.date = {1994, 4, 1};
  drawStatusScreen(console, d.options, d.clock, d.runDate);
  const ConsoleModel& m = d.screen();
  EXPECT_EQ(text(m, 5, 3, 38), std::string(36, ' '));
  EXPECT_EQ(text(m, 10, 42, 48), "Apr 93 ");
  EXPECT_EQ(text(m, 25, 51, 77), " processing date : 4/1/1994");
  EXPECT_EQ(d.runDate.month, 4);
}

TEST(QuietBanner, TwoPlainLinesAtTheCursor) {
  MemoryConsole mc;
  mc.console.writeLine("earlier line");
  FixedClock clock({1994, 3, 7});
  RunOptions options;
  options.quiet = true;
  options.logFilePath = "/srv/bbs/WM.LOG";
  RunDate runDate;
  drawStatusScreen(mc.console, options, clock, runDate);
  const ConsoleModel& m = mc.console.model();
  EXPECT_EQ(text(m, 2, 1, 80), "Tallyscribe for Wildmail 2.0x - Version 0.95" + std::string(36, ' '));
  EXPECT_EQ(text(m, 3, 1, 80), "processing /srv/bbs/WM.LOG for day 3/7/1994" + std::string(37, ' '));
  EXPECT_EQ(mc.console.whereX(), 1);
  EXPECT_EQ(mc.console.whereY(), 4);
  // Nothing positioned or coloured: the whole screen is still the window,
  // every cell light grey on black, nothing in rows 4 to 25.
  EXPECT_EQ(m.windowLeft(), 1);
  EXPECT_EQ(m.windowTop(), 1);
  EXPECT_EQ(m.windowRight(), 80);
  EXPECT_EQ(m.windowBottom(), 25);
  EXPECT_EQ(m.textColour(), LightGrey);
  EXPECT_EQ(m.backgroundColour(), Black);
  for (int row = 1; row <= 25; ++row) {
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(m.cell(c, row).fg, LightGrey);
      EXPECT_EQ(m.cell(c, row).bg, Black);
      if (row >= 4) {
        EXPECT_EQ(m.cell(c, row).ch, ' ');
      }
    }
  }
}

TEST(QuietBanner, ShowsALongPathWhole) {
  const std::string path = "/" + std::string(90, 'd') + "/WM.LOG";
  Drawn d(path, {2001, 10, 9}, true);
  const ConsoleModel& m = d.screen();
  const std::string line = "processing " + path + " for day 10/9/2001";
  EXPECT_EQ(text(m, 2, 1, 80), line.substr(0, 80));
  EXPECT_EQ(text(m, 3, 1, static_cast<int>(line.size()) - 80), line.substr(80));
  EXPECT_EQ(d.mc.console.whereY(), 4);
}

}  // namespace
}  // namespace ts
