#include "console/console_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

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

TEST(ConsoleModel, OnlyTheBellRingsAByte7IsShownAsItsGlyph) {
  ConsoleModel m;
  m.write("a");
  m.bell();
  m.bell();
  m.write("b");
  EXPECT_EQ(m.bells(), 2u);
  EXPECT_EQ(m.rowText(1, 1, 3), "ab ");
  EXPECT_EQ(m.whereX(), 3);
  m.write("tag\adata");  // a bell byte inside data, as from a log line
  EXPECT_EQ(m.bells(), 2u);
  EXPECT_EQ(m.rowText(1, 3, 10), "tag\adata");
  EXPECT_EQ(m.whereX(), 11);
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

TEST(ConsoleModel, ScrolledWindowKeepsItsRowsInOrderWhenTheWindowChanges) {
  ConsoleModel m;
  m.gotoXY(1, 2);
  m.write("left of the box and beyond its right edge");
  m.window(3, 2, 8, 4);  // 6 columns, 3 rows
  for (int i = 0; i < 11; ++i) m.writeLine("row" + std::to_string(i));
  // Eleven lines, each followed by a line end, in three rows: the last two
  // lines and the blank row that the last line end scrolled in.
  EXPECT_EQ(m.rowText(2, 3, 8), "row9  ");
  EXPECT_EQ(m.rowText(3, 3, 8), "row10 ");
  EXPECT_EQ(m.rowText(4, 3, 8), "      ");
  m.window(1, 1, 80, 25);
  EXPECT_EQ(m.rowText(2, 1, 12), "lerow9  the ");
  EXPECT_EQ(m.rowText(3, 1, 9), "  row10  ");
  m.window(3, 3, 8, 4);  // an overlapping window scrolls what is shown now
  m.gotoXY(1, 2);
  m.writeLine("x");
  EXPECT_EQ(m.rowText(2, 3, 8), "row9  ");
  EXPECT_EQ(m.rowText(3, 3, 8), "x     ");
  EXPECT_EQ(m.rowText(4, 3, 8), "      ");
}

TEST(ConsoleModel, BlankRestOfARowTakesTheColoursOfItsClearOrScroll) {
  ConsoleModel m;
  m.window(1, 1, 10, 2);
  m.textBackground(Blue);
  m.writeLine("a");
  m.writeLine("b");  // scrolls: the new bottom row is blue
  m.textBackground(Red);
  m.gotoXY(4, 2);
  m.write("c");  // the blanks before "c" stay blue, "c" is red, the rest blue
  EXPECT_EQ(m.cell(3, 2), (Cell{' ', LightGrey, Blue}));
  EXPECT_EQ(m.cell(4, 2), (Cell{'c', LightGrey, Red}));
  EXPECT_EQ(m.cell(10, 2), (Cell{' ', LightGrey, Blue}));
  m.textBackground(Green);
  m.gotoXY(2, 2);
  m.clrEol();  // from column 2 on green, over "c" too
  EXPECT_EQ(m.cell(1, 2), (Cell{' ', LightGrey, Blue}));
  EXPECT_EQ(m.cell(2, 2), (Cell{' ', LightGrey, Green}));
  EXPECT_EQ(m.cell(4, 2), (Cell{' ', LightGrey, Green}));
  m.gotoXY(8, 2);
  m.bell();
  m.write("d");  // written after a bell, in the cursor's cell
  EXPECT_EQ(m.rowText(2, 1, 10), "       d  ");
  EXPECT_EQ(m.bells(), 1u);
  EXPECT_EQ(m.cell(9, 2), (Cell{' ', LightGrey, Green}));
}

// The console model as plainly as it can be written: every cell moved on
// every scroll. The model under test must show exactly the same.
class PlainModel {
 public:
  PlainModel() {
    for (auto& row : cells_) row.fill(Cell{});
  }
  void window(int l, int t, int r, int b) {
    if (l < 1 || t < 1 || r > 80 || b > 25 || l > r || t > b) return;
    left_ = l, top_ = t, right_ = r, bottom_ = b, x_ = 1, y_ = 1;
  }
  void gotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
    x_ = x, y_ = y;
  }
  void clrScr() {
    for (int r = top_; r <= bottom_; ++r) {
      for (int c = left_; c <= right_; ++c) at(c, r) = Cell{' ', fg_, bg_};
    }
    x_ = 1, y_ = 1;
  }
  void clrEol() {
    for (int c = left_ + x_ - 1; c <= right_; ++c) at(c, top_ + y_ - 1) = Cell{' ', fg_, bg_};
  }
  void write(const std::string& text) {
    for (unsigned char b : text) {
      at(left_ + x_ - 1, top_ + y_ - 1) = Cell{b, fg_, bg_};
      if (x_ < right_ - left_ + 1) {
        ++x_;
      } else {
        x_ = 1;
        lineFeed();
      }
    }
  }
  void newLine() {
    x_ = 1;
    lineFeed();
  }
  void colours(int fg, int bg) {
    fg_ = static_cast<std::uint8_t>(fg);
    bg_ = static_cast<std::uint8_t>(bg);
  }
  Cell cell(int c, int r) const { return cells_[r - 1][c - 1]; }
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  Cell& at(int c, int r) { return cells_[r - 1][c - 1]; }
  void lineFeed() {
    if (y_ < bottom_ - top_ + 1) {
      ++y_;
      return;
    }
    for (int r = top_; r < bottom_; ++r) {
      for (int c = left_; c <= right_; ++c) at(c, r) = at(c, r + 1);
    }
    for (int c = left_; c <= right_; ++c) at(c, bottom_) = Cell{' ', fg_, bg_};
  }
  std::array<std::array<Cell, 80>, 25> cells_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25, x_ = 1, y_ = 1;
  std::uint8_t fg_ = LightGrey, bg_ = Black;
};

class ConsoleModelAgainstPlainModel : public ::testing::TestWithParam<unsigned> {};

// Seeds from 100 on read the screen only now and then, as a display does,
// so that long runs of lines scroll through the window unread.
TEST_P(ConsoleModelAgainstPlainModel, RandomOperationsShowTheSameScreen) {
  const bool readRarely = GetParam() >= 100;
  std::mt19937 random(GetParam());
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ConsoleModel model;
  PlainModel plain;
  for (int step = 0; step < (readRarely ? 20000 : 3000); ++step) {
    std::string what;
    int op = below(15);
    if (readRarely && op <= 1 && below(10) != 0) op = 6;  // long runs in one window
    switch (op) {
      case 0: {  // mostly the shapes the program uses, now and then odd or invalid ones
        static constexpr std::array<std::array<int, 4>, 6> kWindows = {
            {{3, 5, 37, 22}, {1, 1, 80, 25}, {1, 25, 80, 25}, {3, 5, 78, 23}, {1, 4, 80, 25}, {5, 5, 4, 9}}};
        std::array<int, 4> w = kWindows[static_cast<std::size_t>(below(6))];
        if (below(3) == 0) {
          w[0] = 1 + below(80), w[2] = w[0] + below(81 - w[0]);
          w[1] = 1 + below(25), w[3] = w[1] + below(26 - w[1]);
        }
        model.window(w[0], w[1], w[2], w[3]);
        plain.window(w[0], w[1], w[2], w[3]);
        what = "window";
        break;
      }
      case 1: {
        const int x = below(82), y = below(27);
        model.gotoXY(x, y);
        plain.gotoXY(x, y);
        what = "gotoXY";
        break;
      }
      case 2: {
        const int fg = below(16), bg = below(16);
        model.textColor(fg);
        model.textBackground(bg);
        plain.colours(fg, bg);
        what = "colours";
        break;
      }
      case 3:
        if (below(4) == 0) {
          model.clrScr();
          plain.clrScr();
          what = "clrScr";
        } else {
          model.clrEol();
          plain.clrEol();
          what = "clrEol";
        }
        break;
      case 4:
      case 5:
        model.newLine();
        plain.newLine();
        what = "newLine";
        break;
      case 6:
      case 7:
      case 8: {  // whole lines, mostly short ones as the log pass writes them
        std::string text(static_cast<std::size_t>(below(below(8) == 0 ? 100 : 36)), ' ');
        for (char& ch : text) ch = static_cast<char>('A' + below(26));
        if (below(3) == 0) {
          const int fg = below(16);
          model.textColor(fg);
          plain.colours(fg, model.backgroundColour());
        }
        if (below(2) == 0 && text.size() <= ConsoleModel::kLineBlock) {
          // From a fixed-capacity buffer whose bytes past the text are not blank.
          std::array<char, ConsoleModel::kLineBlock> buffer;
          for (char& ch : buffer) ch = static_cast<char>('a' + below(26));
          std::copy(text.begin(), text.end(), buffer.begin());
          model.writeLineFromBlock(std::string_view(buffer.data(), text.size()));
          what = "writeLineFromBlock of " + std::to_string(text.size());
        } else {
          model.writeLine(text);
          what = "writeLine of " + std::to_string(text.size());
        }
        plain.write(text);
        plain.newLine();
        break;
      }
      default: {
        std::string text(static_cast<std::size_t>(below(below(8) == 0 ? 200 : 40)), ' ');
        for (char& ch : text) ch = below(30) == 0 ? '\a' : static_cast<char>('a' + below(26));
        model.write(text);
        plain.write(text);
        what = "write of " + std::to_string(text.size());
        break;
      }
    }
    if (readRarely && below(60) != 0) continue;
    ASSERT_EQ(model.whereX(), plain.x()) << "step " << step << ", " << what;
    ASSERT_EQ(model.whereY(), plain.y()) << "step " << step << ", " << what;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (model.cell(c, r) == plain.cell(c, r)) continue;
        ASSERT_EQ(model.cell(c, r), plain.cell(c, r)) << "column " << c << ", row " << r << ", step " << step
                                                      << ", " << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConsoleModelAgainstPlainModel,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 101u, 102u, 103u, 104u, 105u, 106u));

// A line written whole ends up cell for cell where the same text written a
// character at a time ends up, for every length and starting column, over
// earlier longer and shorter rows (the short texts are copied word-wise).
TEST(ConsoleModel, WriteLineMatchesWritingCharacterByCharacter) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>?";
  for (int start : {1, 5, 30}) {
    for (std::size_t n = 0; n <= 45; ++n) {
      ConsoleModel whole, byChar;
      for (ConsoleModel* m : {&whole, &byChar}) {
        m->write("left of the window, kept as it is shown");
        m->window(3, 2, 60, 5);
        m->textColor(Yellow);
        for (int k = 0; k < 6; ++k) m->writeLine(text.substr(0, static_cast<std::size_t>(k * 9)));
        m->gotoXY(start, 4);
        m->textColor(LightCyan + static_cast<int>(n % 3));
      }
      whole.writeLine(text.substr(0, n));
      for (std::size_t k = 0; k < n; ++k) byChar.writeChar(static_cast<std::uint8_t>(text[k]));
      byChar.newLine();
      for (int row = 1; row <= ConsoleModel::kRows; ++row) {
        for (int column = 1; column <= ConsoleModel::kColumns; ++column) {
          ASSERT_EQ(whole.cell(column, row), byChar.cell(column, row))
              << "start " << start << ", length " << n << ", cell " << column << "/" << row;
        }
      }
      EXPECT_EQ(whole.whereX(), byChar.whereX());
      EXPECT_EQ(whole.whereY(), byChar.whereY());
    }
  }
}

}  // namespace
}  // namespace ts
