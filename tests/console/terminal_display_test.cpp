/*
 * Lets a curses display write to a file, then searches the bytes for glyphs, bells and escape
 * sequences. Text goes into a ConsoleModel first; the display then reads the model on snapshot or
 * present and sends what the terminal needs. Several tests note the output's size or bell count
 * after a first repaint and judge only what comes later. The helpers for colours, row layout and
 * leftover text are checked without a terminal.
 */
#include "console/terminal_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_routines.h"
#include "console/key_decoder.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using ts::testing::readFile;
using ts::testing::TempDir;

struct ColourCase {
  int colour;
  TerminalColour sixteen;  // on a terminal with 16 colours
  // With only the numbers 0 to 7 to choose from, the bright half of the palette uses the base
  // colour with the flag set: Yellow is {11, false} on 16 colours and {3, true} on 8.
  TerminalColour eight;    // on a terminal with 8 colours
};

TEST(TerminalColour, MapsThePcColourNumbersToAnsiColours) {
  // ANSI order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  const ColourCase cases[] = {
      {Black, {0, false}, {0, false}},         {Blue, {4, false}, {4, false}},
      {Green, {2, false}, {2, false}},         {Cyan, {6, false}, {6, false}},
      {Red, {1, false}, {1, false}},           {Magenta, {5, false}, {5, false}},
      {Brown, {3, false}, {3, false}},         {LightGrey, {7, false}, {7, false}},
      {DarkGrey, {8, false}, {0, true}},       {LightBlue, {12, false}, {4, true}},
      {LightGreen, {10, false}, {2, true}},    {LightCyan, {14, false}, {6, true}},
      {LightRed, {9, false}, {1, true}},       {LightMagenta, {13, false}, {5, true}},
      {Yellow, {11, false}, {3, true}},        {White, {15, false}, {7, true}},
  };
  for (const ColourCase& c : cases) {
    EXPECT_EQ(terminalColour(c.colour, 16), c.sixteen) << "colour " << c.colour;
    EXPECT_EQ(terminalColour(c.colour, 256), c.sixteen) << "colour " << c.colour;
    EXPECT_EQ(terminalColour(c.colour, 8), c.eight) << "colour " << c.colour;
  }
}

// Terminal rows (from 1) and the screen rows they show, 0 for none; -1
// marks the row that asks for a larger terminal.
struct LayoutCase {
  int columns, lines;
  std::vector<int> rows;
};

TEST(TerminalLayout, PlacesTheScreenRowsByTerminalSize) {
  std::vector<int> all(25);
  for (int i = 0; i < 25; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  std::vector<int> tall = all;
  tall.insert(tall.end(), {0, 0});
  std::vector<int> without24(all.begin(), all.begin() + 23);
  // On 24 lines with enough columns, row 24 gives way so that row 25 is still shown, and no line
  // is lost to the message.
  without24.push_back(25);
  // Too few columns or fewer than 24 lines gives the terminal's last line to the message. At 40 x
  // 28 all 25 rows still fit above it, while at 10 x 1 the message is all there is.
  const LayoutCase cases[] = {
      {80, 25, all},
      {132, 27, tall},
      {80, 24, without24},
      {100, 24, without24},
      {60, 20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, -1}},
      {79, 25, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, -1}},
      {80, 23, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, -1}},
      {40, 28, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0,  0,  -1}},
      {10, 1, {-1}},
  };
  for (const LayoutCase& c : cases) {
    const TerminalLayout layout{c.lines, c.columns};
    std::vector<int> got;
    for (int t = 1; t <= c.lines; ++t) got.push_back(t == layout.messageRow() ? -1 : layout.screenRowAt(t));
    EXPECT_EQ(got, c.rows) << c.columns << " x " << c.lines;
    // terminalRowOf must undo screenRowAt: at 80 x 24 screen row 25 gives 24, and row 24, which is
    // shown nowhere, gives 0.
    for (int r = 1; r <= 25; ++r) {
      const auto at = std::find(got.begin(), got.end(), r);
      const int expected = at == got.end() ? 0 : static_cast<int>(at - got.begin()) + 1;
      EXPECT_EQ(layout.terminalRowOf(r), expected) << c.columns << " x " << c.lines << ", row " << r;
    }
  }
}

TEST(TerminalLayout, TheMessageNamesTheTerminalsSize) {
  EXPECT_EQ((TerminalLayout{20, 60}).message(), "enlarge the terminal to 80 x 25 (now 60 x 20)");
  EXPECT_EQ((TerminalLayout{24, 132}).messageRow(), 0);
  EXPECT_EQ((TerminalLayout{20, 60}).messageRow(), 20);
}

TEST(LeftoverScreenText, EmptyForABlankScreen) {
  ConsoleModel m;
  m.textBackground(Blue);
  m.clrScr();
  EXPECT_EQ(leftoverScreenText(m), "");
}

TEST(LeftoverScreenText, TheRowsAsText) {
  ConsoleModel m;
  m.writeLine("Invalid option: Z");
  m.gotoXY(1, 3);
  m.write("\xcd\xcd");
  // Unlike a screen snapshot, the text ends with its last row and adds no empty line, while the
  // empty row 2 in between is kept.
  EXPECT_EQ(leftoverScreenText(m), "Invalid option: Z\n\n══\n");
}

// Whether a terminal description is installed, looked up on disk where the
// terminfo library looks (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the system
// directories; the entry under its first letter or that letter in hex), but
// without the library, so that a display that fails to open for a fault of
// its own does not pass for a machine without the description.
bool terminfoEntryInstalled(const std::string& name) {
  std::vector<std::string> dirs;
  const auto env = [](const char* variable) { return std::string(std::getenv(variable) ? std::getenv(variable) : ""); };
  if (!env("TERMINFO").empty()) dirs.push_back(env("TERMINFO"));
  if (!env("HOME").empty()) dirs.push_back(env("HOME") + "/.terminfo");
  std::istringstream list(env("TERMINFO_DIRS"));
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty()) dirs.push_back(dir);
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
    dirs.push_back(dir);
  }
  // Room for two hex digits and the closing zero. For "xterm-256color" the letter x is 0x78, so
  // both x/ and 78/ are tried below each directory.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name.at(0)));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      // With an error code, a directory that is missing or can't be read counts as having no entry
      // and doesn't throw.
      std::error_code ec;
      if (std::filesystem::is_regular_file(dir + "/" + sub + "/" + name, ec)) return true;
    }
  }
  return false;
}

// Skips the test where the terminal description is not installed; where it
// is, the display must open.
#define OPEN_OR_SKIP(opening, type)                                                                          \
  do {                                                                                                \
    if (!terminfoEntryInstalled(type)) GTEST_SKIP() << "no " << (type) << " terminal description";            \
    ASSERT_TRUE(opening) << (type) << " is installed, yet the display did not open";                        \
  } while (0)

// A terminal display writing to a file, as an xterm with a UTF-8 character type.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  // The character type must be UTF-8 before the display opens, or curses couldn't write glyphs
  // such as ═. The old name is copied at once because the next setlocale call may overwrite it.
  // After a skip here the test body is left out, but TearDown still runs.
  void SetUp() override {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    oldLocale_ = old ? old : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  // The display goes first, while the streams it was opened on are still open. Both streams are
  // null when the test was skipped before opening them.
  void TearDown() override {
    display_.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    std::setlocale(LC_CTYPE, oldLocale_.c_str());
  }

  // Each opening empties the file, and /dev/null gives end of input at once, so nothing waits for
  // a key. The result is false when the type gives no display; the streams then stay open for
  // TearDown.
  bool open(const char* type = "xterm-256color") {
    out_ = std::fopen(dir_.file("screen").c_str(), "w");
    in_ = std::fopen("/dev/null", "r");
    display_ = TerminalDisplay::open(out_, in_, type);
    return display_ != nullptr;
  }
  // Returns all bytes since the opening, not just the latest ones. The flush matters because the
  // file is read back by name and wouldn't show what is still in the stream's buffer.
  std::string output() {
    std::fflush(out_);
    return readFile(dir_.file("screen"));
  }

  TempDir dir_;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::unique_ptr<TerminalDisplay> display_;
  ConsoleModel model_;
  std::string oldLocale_;
};

TEST_F(TerminalDisplayTest, ShowsCodePageBytesAsUnicodeGlyphs) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  // The zero byte is appended on its own, since a std::string built from a literal ends at the
  // first zero. It shows as a blank, hence "nul end" below.
  model_.write(std::string("box\xcd\xba sect\x15 arrow\x1b nul") + '\0' + "end");
  display_->snapshot(model_);
  const std::string out = output();
  EXPECT_NE(out.find("box═║"), std::string::npos);
  EXPECT_NE(out.find("sect§"), std::string::npos);
  EXPECT_NE(out.find("arrow←"), std::string::npos);
  EXPECT_NE(out.find("nul end"), std::string::npos);
}

TEST_F(TerminalDisplayTest, RingsEachBellOnceAndNeverAByteFromTheData) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  display_->snapshot(model_);
  const auto bells = [this] {
    const std::string out = output();
    return std::count(out.begin(), out.end(), '\a');
  };
  const auto before = bells();
  model_.write("AREA\a.TAG");  // shown as its glyph, no bell
  display_->present(model_);
  EXPECT_EQ(bells(), before);
  EXPECT_NE(output().find("AREA•.TAG"), std::string::npos);
  // The model records the bell and the display sends it; later repaints must not send it again, as
  // the sums show: 1, then 1 + 2 = 3, then still 3.
  model_.bell();
  display_->bell(model_);
  EXPECT_EQ(bells(), before + 1);
  model_.bell();
  model_.bell();
  display_->present(model_);  // two bells since the last repaint ring twice
  EXPECT_EQ(bells(), before + 3);
  display_->present(model_);
  EXPECT_EQ(bells(), before + 3);
}

// The error alert's sound through the console: each bell is on the terminal
// before the pause that follows it.
TEST_F(TerminalDisplayTest, BellsReachTheTerminalInOrderWithThePauses) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  // Each pause notes how many bells the file holds at that moment. The counter is a std::function
  // set afterwards, as a local struct can't reach the fixture's this by itself.
  struct BellsAtPause : Sleeper {
    std::function<long()> bells;
    std::vector<long> seen;
    void sleepMs(int) override { seen.push_back(bells()); }
  } sleeper;
  sleeper.bells = [this] {
    const std::string out = output();
    return static_cast<long>(std::count(out.begin(), out.end(), '\a'));
  };
  MemoryByteSource source("");
  StreamKeyboard keyboard(source);
  Console console(*display_, keyboard, sleeper);
  // This pause comes before any beep and must see 0 bells; the one after two beeps must see 2. The
  // third beep has no pause after it, yet must reach the file too.
  console.pause(1);
  console.write("Error 10200 in 042");
  beep(console);
  beep(console);
  console.pause(1000);
  beep(console);
  EXPECT_EQ(sleeper.seen, (std::vector<long>{0, 2}));
  EXPECT_EQ(sleeper.bells(), 3) << "the last bell waits for a later repaint";
}

TEST_F(TerminalDisplayTest, SendsOnlyWhatChanged) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  for (int r = 1; r <= 20; ++r) model_.writeLine(std::string(79, 'x'));
  display_->snapshot(model_);
  const std::size_t full = output().size();
  EXPECT_GT(full, 20u * 79u);
  model_.gotoXY(40, 10);
  model_.write("Y");
  display_->present(model_);
  const std::string out = output();
  EXPECT_LT(out.size() - full, 100u) << "a full repaint is over 1500 bytes";
  EXPECT_NE(out.find('Y', full), std::string::npos);
}

// Opens the display as on a terminal of the given size (a file has none, so
// curses takes it from LINES and COLUMNS).
class SizedTerminalDisplayTest : public TerminalDisplayTest {
 protected:
  // Both variables are put back even when the opening fails, because later tests in the process
  // would inherit the size. The old values are copied before setenv, which may invalidate what
  // getenv returned; afterwards the old pointers only tell set from unset.
  bool openSized(int columns, int lines, const char* type = "xterm-256color") {
    const char* oldLines = std::getenv("LINES");
    const char* oldColumns = std::getenv("COLUMNS");
    const std::string savedLines = oldLines ? oldLines : "", savedColumns = oldColumns ? oldColumns : "";
    ::setenv("LINES", std::to_string(lines).c_str(), 1);
    ::setenv("COLUMNS", std::to_string(columns).c_str(), 1);
    const bool opened = open(type);
    oldLines ? ::setenv("LINES", savedLines.c_str(), 1) : ::unsetenv("LINES");
    oldColumns ? ::setenv("COLUMNS", savedColumns.c_str(), 1) : ::unsetenv("COLUMNS");
    return opened;
  }
  // MARK closes the number, so a search for ROW1MARK can't match ROW10MARK. FARAWAY starts in
  // column 45, which is outside a terminal of 40 columns but inside one of 80.
  void writeRowMarks() {
    for (int r = 1; r <= 25; ++r) {
      model_.gotoXY(1, r);
      model_.write("ROW" + std::to_string(r) + "MARK");
    }
    model_.gotoXY(45, 5);
    model_.write("FARAWAY");
  }
};

TEST_F(SizedTerminalDisplayTest, ASmallTerminalShowsWhatFitsAndAsksToBeEnlarged) {
  OPEN_OR_SKIP(openSized(40, 10), "xterm-256color");
  writeRowMarks();
  model_.gotoXY(80, 25);  // the cursor off the terminal
  display_->snapshot(model_);
  display_->present(model_);
  const std::string out = output();
  EXPECT_NE(out.find("ROW1MARK"), std::string::npos);
  EXPECT_NE(out.find("ROW9MARK"), std::string::npos);
  EXPECT_EQ(out.find("ROW10MARK"), std::string::npos);
  EXPECT_EQ(out.find("ROW25MARK"), std::string::npos);
  EXPECT_EQ(out.find("FARAWAY"), std::string::npos);
  // 46 characters, cut to the terminal's 40 columns.
  EXPECT_NE(out.find("enlarge the terminal to 80 x 25 (now 40"), std::string::npos);
  EXPECT_EQ(out.find("40 x 10"), std::string::npos);
}

TEST_F(SizedTerminalDisplayTest, EightyByTwentyFourShowsTheStatusLineInItsLastRow) {
  OPEN_OR_SKIP(openSized(80, 24), "xterm-256color");
  writeRowMarks();
  display_->snapshot(model_);
  const std::string out = output();
  EXPECT_NE(out.find("ROW23MARK"), std::string::npos);
  EXPECT_EQ(out.find("ROW24MARK"), std::string::npos);
  EXPECT_NE(out.find("ROW25MARK"), std::string::npos);
  EXPECT_NE(out.find("FARAWAY"), std::string::npos);
  EXPECT_EQ(out.find("enlarge"), std::string::npos);
}

TEST_F(TerminalDisplayTest, FinishLeavesTheLastScreenReadable) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  model_.writeLine("Invalid option: Z");
  display_->snapshot(model_);
  // xterm has an alternate screen that disappears on leaving, so finish prints the text again on
  // the normal one, where it stays readable.
  display_->finish(model_);
  const std::string out = output();
  const std::string tail = "Invalid option: Z\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  display_->finish(model_);  // a second call does nothing
  EXPECT_EQ(output(), out);
}

TEST_F(TerminalDisplayTest, FinishAfterAClearedScreenPrintsNothing) {
  OPEN_OR_SKIP(open(), "xterm-256color");
  model_.writeLine("help text");
  display_->snapshot(model_);
  model_.clrScr();
  display_->changed(model_);
  display_->finish(model_);
  const std::string out = output();
  // Only the first repaint may hold the text. No newline may follow the last escape sequence, as
  // the cleared model leaves no rows to print.
  const std::size_t lastEscape = out.rfind('\x1b');
  ASSERT_NE(lastEscape, std::string::npos);
  EXPECT_EQ(out.find("help text", out.find("help text") + 1), std::string::npos);
  EXPECT_EQ(out.find('\n', lastEscape), std::string::npos);
}

// A terminal without a screen of its own (the Linux console, a VT100): the
// final clear reaches it even when it came too soon after the last repaint,
// and the cursor ends at its top left as on the cleared screen.
TEST_F(TerminalDisplayTest, FinishShowsTheFinalClearWithoutAnAlternateScreen) {
  for (const char* type : {"linux", "vt100"}) {
    display_.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    OPEN_OR_SKIP(open(type), type);
    model_ = ConsoleModel();
    model_.writeLine("help text");
    display_->snapshot(model_);
    const std::size_t before = output().size();
    model_.clrScr();
    display_->changed(model_);  // too soon after the last repaint to be shown
    display_->finish(model_);
    const std::string tail = output().substr(before);
    EXPECT_NE(tail.find("\x1b[J"), std::string::npos) << type << ": the clear was not shown";
    EXPECT_TRUE(tail.ends_with("\x1b[1;1H")) << type << ": the cursor is not left at the top left";
  }
}

TEST_F(TerminalDisplayTest, FinishKeepsTheLastScreenWithoutAnAlternateScreen) {
  OPEN_OR_SKIP(open("linux"), "linux");
  model_.writeLine("Invalid option: Z");
  display_->snapshot(model_);
  const std::size_t before = output().size();
  // This type has no second screen to leave, so the text is still visible and finish only has to
  // move the cursor to the row below it, here row 2.
  display_->finish(model_);
  const std::string tail = output().substr(before);
  EXPECT_EQ(tail.find("Invalid option"), std::string::npos) << "printed again below itself";
  EXPECT_EQ(tail.find("\x1b[J"), std::string::npos) << "the last screen was cleared";
  EXPECT_TRUE(tail.ends_with("\x1b[2;1H")) << "the cursor is not left below the message";
}

TEST_F(SizedTerminalDisplayTest, FinishBelowAFullScreenScrollsOneRow) {
  OPEN_OR_SKIP(openSized(80, 24, "linux"), "linux");
  writeRowMarks();
  display_->snapshot(model_);
  display_->finish(model_);
  // Terminal row 24 shows screen row 25, so there is no free row below the text. The cursor goes
  // to the last row and the line break scrolls the terminal up to make one.
  EXPECT_TRUE(output().ends_with("\x1b[24;1H\r\n"));
}

TEST_F(TerminalDisplayTest, AnUnknownTerminalTypeGivesNoDisplay) {
  EXPECT_FALSE(open("no-such-terminal-type"));
}

// OPEN_OR_SKIP doesn't fit here, since it demands that an installed type opens. This one may be
// installed but can't place the cursor, so open must give no display.
TEST_F(TerminalDisplayTest, ATerminalWithoutCursorAddressingGivesNoDisplay) {
  if (!terminfoEntryInstalled("dumb")) GTEST_SKIP() << "no dumb terminal description";
  EXPECT_FALSE(open("dumb"));
}

}  // namespace
}  // namespace ts
