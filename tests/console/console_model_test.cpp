#include "console/console_model.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

TEST(ConsoleModel, StartsBlankGreyOnBlackWithCursorTopLeft) {
  ConsoleModel m;
  EXPECT_EQ(m.whereX(), 1);
  EXPECT_EQ(m.whereY(), 1);
  EXPECT_EQ(m.cell(80, 25), (Cell{' ', LightGrey, Black}));
}

TEST(ConsoleModel, WrapsAtWindowEdgeAndScrollsOnlyTheWindow) {
  ConsoleModel m;
  m.write("outside");
  m.window(3, 5, 7, 6);  // 5 columns, 2 rows
  m.textColor(White);
  m.textBackground(Blue);
  m.write("abcdefghijk");
  // "abcde" wrapped to row 6 as "fghij", then "k" scrolled the window up.
  EXPECT_EQ(m.rowText(5, 3, 7), "fghij");
  EXPECT_EQ(m.rowText(6, 3, 7), "k    ");
  EXPECT_EQ(m.cell(4, 6), (Cell{' ', White, Blue}));  // the scrolled-in row takes the current colours
  EXPECT_EQ(m.whereX(), 2);
  EXPECT_EQ(m.whereY(), 2);
  EXPECT_EQ(m.rowText(1, 1, 7), "outside");
  EXPECT_EQ(m.cell(2, 5).ch, ' ');
}

TEST(ConsoleModel, CharacterInLastColumnOfLastRowScrollsAtOnce) {
  ConsoleModel m;
  m.window(1, 1, 3, 2);
  m.write("abcdef");
  EXPECT_EQ(m.rowText(1, 1, 3), "def");
  EXPECT_EQ(m.rowText(2, 1, 3), "   ");
  EXPECT_EQ(m.whereY(), 2);
  EXPECT_EQ(m.whereX(), 1);
}

TEST(ConsoleModel, MovesOutsideTheWindowAreIgnored) {
  ConsoleModel m;
  m.window(3, 5, 37, 22);
  m.gotoXY(36, 1);
  m.gotoXY(1, 19);
  m.gotoXY(0, 1);
  EXPECT_EQ(m.whereX(), 1);
  EXPECT_EQ(m.whereY(), 1);
  m.gotoXY(35, 18);
  EXPECT_EQ(m.whereX(), 35);
  EXPECT_EQ(m.whereY(), 18);
}

TEST(ConsoleModel, ClearUsesCurrentBackgroundAndHomesCursor) {
  ConsoleModel m;
  m.window(2, 2, 4, 3);
  m.textBackground(Red);
  m.write("xy");
  m.clrScr();
  EXPECT_EQ(m.cell(2, 2), (Cell{' ', LightGrey, Red}));
  EXPECT_EQ(m.cell(4, 3), (Cell{' ', LightGrey, Red}));
  EXPECT_EQ(m.cell(5, 3), (Cell{' ', LightGrey, Black}));
  EXPECT_EQ(m.whereX(), 1);
  m.write("ab");
  m.gotoXY(2, 1);
  m.textBackground(Green);
  m.clrEol();
  EXPECT_EQ(m.cell(2, 2).ch, 'a');
  EXPECT_EQ(m.cell(3, 2), (Cell{' ', LightGrey, Green}));
  EXPECT_EQ(m.cell(4, 2), (Cell{' ', LightGrey, Green}));
  EXPECT_EQ(m.whereX(), 2);
}

TEST(ConsoleModel, BellRingsWithoutMovingOrShowing) {
  ConsoleModel m;
  m.write("a\ab");
  EXPECT_EQ(m.bells(), 1u);
  EXPECT_EQ(m.rowText(1, 1, 3), "ab ");
}

TEST(ConsoleModel, NewLineScrollsAtBottomOfWindow) {
  ConsoleModel m;
  m.window(1, 24, 80, 25);
  m.writeLine("one");
  m.writeLine("two");
  EXPECT_EQ(m.rowText(24, 1, 3), "two");
  EXPECT_EQ(m.rowText(25, 1, 3), "   ");
  EXPECT_EQ(m.whereY(), 2);
}

TEST(ConsoleModel, ControlBytesAreGlyphsNotControls) {
  ConsoleModel m;
  m.write(std::string("\x1b[2J\r\n", 6));
  EXPECT_EQ(m.cell(1, 1).ch, 0x1B);
  EXPECT_EQ(m.cell(5, 1).ch, '\r');
  EXPECT_EQ(m.cell(6, 1).ch, '\n');
  EXPECT_EQ(m.whereX(), 7);
}

}  // namespace
}  // namespace ts
