#include "console/terminal_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ts {
namespace {

using ts::testing::readFile;
using ts::testing::TempDir;

struct ColourCase {
  int colour;
  TerminalColour sixteen;  // on a terminal with 16 colours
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
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name.at(0)));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(dir + "/" + sub + "/" + name, ec)) return true;
    }
  }
  return false;
}

// Skips the test where xterm-256color is not installed; where it is, the
// display must open.
#define OPEN_XTERM_OR_SKIP()                                                                          \
  do {                                                                                                \
    if (!terminfoEntryInstalled("xterm-256color")) GTEST_SKIP() << "no xterm-256color terminal description"; \
    ASSERT_TRUE(open()) << "xterm-256color is installed, yet the display did not open";               \
  } while (0)

// A terminal display writing to a file, as an xterm with a UTF-8 character type.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    oldLocale_ = old ? old : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override {
    display_.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    std::setlocale(LC_CTYPE, oldLocale_.c_str());
  }

  bool open(const char* type = "xterm-256color") {
    out_ = std::fopen(dir_.file("screen").c_str(), "w");
    in_ = std::fopen("/dev/null", "r");
    display_ = TerminalDisplay::open(out_, in_, type);
    return display_ != nullptr;
  }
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
  OPEN_XTERM_OR_SKIP();
  model_.write(std::string("box\xcd\xba sect\x15 arrow\x1b nul") + '\0' + "end");
  display_->snapshot(model_);
  const std::string out = output();
  EXPECT_NE(out.find("box═║"), std::string::npos);
  EXPECT_NE(out.find("sect§"), std::string::npos);
  EXPECT_NE(out.find("arrow←"), std::string::npos);
  EXPECT_NE(out.find("nul end"), std::string::npos);
}

TEST_F(TerminalDisplayTest, RingsTheBellOncePerRepaintWithNewBells) {
  OPEN_XTERM_OR_SKIP();
  display_->snapshot(model_);
  const auto bells = [this] {
    const std::string out = output();
    return std::count(out.begin(), out.end(), '\a');
  };
  const auto before = bells();
  model_.write("\a");
  display_->present(model_);
  EXPECT_EQ(bells(), before + 1);
  display_->present(model_);
  EXPECT_EQ(bells(), before + 1);
}

TEST_F(TerminalDisplayTest, SendsOnlyWhatChanged) {
  OPEN_XTERM_OR_SKIP();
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

TEST_F(TerminalDisplayTest, ASmallTerminalShowsWhatFits) {
  if (!terminfoEntryInstalled("xterm-256color")) GTEST_SKIP() << "no xterm-256color terminal description";
  const char* oldLines = std::getenv("LINES");
  const char* oldColumns = std::getenv("COLUMNS");
  const std::string savedLines = oldLines ? oldLines : "", savedColumns = oldColumns ? oldColumns : "";
  ::setenv("LINES", "10", 1);
  ::setenv("COLUMNS", "40", 1);
  const bool opened = open();
  oldLines ? ::setenv("LINES", savedLines.c_str(), 1) : ::unsetenv("LINES");
  oldColumns ? ::setenv("COLUMNS", savedColumns.c_str(), 1) : ::unsetenv("COLUMNS");
  ASSERT_TRUE(opened) << "xterm-256color is installed, yet the display did not open";
  model_.gotoXY(1, 5);
  model_.write("NEAR");
  model_.gotoXY(45, 5);
  model_.write("FARAWAY");
  model_.gotoXY(1, 10);
  model_.write("ROWTEN");
  model_.gotoXY(1, 11);
  model_.write("ROWELEVEN");
  model_.gotoXY(80, 25);  // the cursor off the terminal
  display_->snapshot(model_);
  display_->present(model_);
  const std::string out = output();
  EXPECT_NE(out.find("NEAR"), std::string::npos);
  EXPECT_NE(out.find("ROWTEN"), std::string::npos);
  EXPECT_EQ(out.find("FARAWAY"), std::string::npos);
  EXPECT_EQ(out.find("ROWELEVEN"), std::string::npos);
}

TEST_F(TerminalDisplayTest, FinishLeavesTheLastScreenReadable) {
  OPEN_XTERM_OR_SKIP();
  model_.writeLine("Invalid option: Z");
  display_->snapshot(model_);
  display_->finish(model_);
  const std::string out = output();
  const std::string tail = "Invalid option: Z\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  display_->finish(model_);  // a second call does nothing
  EXPECT_EQ(output(), out);
}

TEST_F(TerminalDisplayTest, FinishAfterAClearedScreenPrintsNothing) {
  OPEN_XTERM_OR_SKIP();
  model_.writeLine("help text");
  display_->snapshot(model_);
  model_.clrScr();
  display_->changed(model_);
  display_->finish(model_);
  const std::string out = output();
  const std::size_t lastEscape = out.rfind('\x1b');
  ASSERT_NE(lastEscape, std::string::npos);
  EXPECT_EQ(out.find("help text", out.find("help text") + 1), std::string::npos);
  EXPECT_EQ(out.find('\n', lastEscape), std::string::npos);
}

TEST_F(TerminalDisplayTest, AnUnknownTerminalTypeGivesNoDisplay) {
  EXPECT_FALSE(open("no-such-terminal-type"));
}

TEST_F(TerminalDisplayTest, ATerminalWithoutCursorAddressingGivesNoDisplay) {
  if (!terminfoEntryInstalled("dumb")) GTEST_SKIP() << "no dumb terminal description";
  EXPECT_FALSE(open("dumb"));
}

}  // namespace
}  // namespace ts
