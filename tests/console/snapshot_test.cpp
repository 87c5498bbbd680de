/*
 * Checks the text form of a console screen by writing into a fresh ConsoleModel and comparing the
 * whole string: the rows down to the last one with text, each cut after its last visible character
 * and ended by a newline, then one empty line.
 */
#include "console/snapshot.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

TEST(ScreenSnapshot, BlankScreenIsOneEmptyLine) {
  ConsoleModel m;
  EXPECT_EQ(screenSnapshot(m), "\n");
}

TEST(ScreenSnapshot, RowsWithoutTrailingBlanksThenAnEmptyLine) {
  ConsoleModel m;
  m.writeLine("first   ");
  m.writeLine("");
  m.writeLine("  third");
  m.gotoXY(76, 5);
  m.write("edge!X");  // "edge!" ends row 5, "X" wraps to row 6
  EXPECT_EQ(screenSnapshot(m), "first\n\n  third\n\n" + std::string(75, ' ') + "edge!\nX\n\n");
}

TEST(ScreenSnapshot, ColoursAndBackgroundsAreNotShown) {
  ConsoleModel m;
  m.textBackground(Blue);
  m.clrScr();
  m.textColor(Yellow);
  m.write("on blue");
  EXPECT_EQ(screenSnapshot(m), "on blue\n\n");
}

TEST(ScreenSnapshot, CodePageBytesBecomeTheirGlyphs) {
  ConsoleModel m;
  m.write(std::string("\xcd\x15\x1b\x84\xe1") + '\0' + "|");
  EXPECT_EQ(screenSnapshot(m), "═§←äß |\n\n");
}

TEST(ScreenSnapshot, AZeroByteAtTheEndCountsAsBlank) {
  ConsoleModel m;
  m.write(std::string("a") + '\0' + '\0');
  EXPECT_EQ(screenSnapshot(m), "a\n\n");
}

TEST(ScreenSnapshot, AllTwentyFiveRowsAreCovered) {
  ConsoleModel m;
  m.gotoXY(80, 25);
  m.write("z");  // scrolls the screen up by one row
  m.gotoXY(1, 25);
  m.write("last");
  const std::string text = screenSnapshot(m);
  // The wrap at the corner leaves "z" in row 24, so 23 empty rows stand before it, and "last" then
  // fills the freed row 25.
  EXPECT_EQ(text, std::string(23, '\n') + std::string(79, ' ') + "z\nlast\n\n");
}

}  // namespace
}  // namespace ts
