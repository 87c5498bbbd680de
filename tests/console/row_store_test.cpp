#include "console/row_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ts {

void PrintTo(RowStore::Stored s, std::ostream* os) {
  *os << "'" << static_cast<char>(s.ch) << "' attribute " << static_cast<int>(s.attribute);
}

namespace {

// The characters of a screen row, columns from..to.
std::string text(const RowStore& rows, int row, int from, int to) {
  std::string out;
  for (int c = from; c <= to; ++c) out += static_cast<char>(rows.at(c, row).ch);
  return out;
}

TEST(RowStore, ScrollingTurnsOnlyTheAreaAndBringsInABlankRow) {
  RowStore rows(0x07);
  rows.put(1, 1, "above", 5, 0x07);
  rows.setArea(3, 2, 8, 4);  // 6 columns, 3 rows
  for (const char* line : {"one", "two", "three"}) {
    rows.scrollUp(0x17);
    rows.put(3, 1, line, static_cast<int>(std::char_traits<char>::length(line)), 0x1F);
  }
  EXPECT_EQ(text(rows, 1, 1, 10), "above     ");
  EXPECT_EQ(text(rows, 2, 1, 10), "  one     ");
  EXPECT_EQ(text(rows, 3, 1, 10), "  two     ");
  EXPECT_EQ(text(rows, 4, 1, 10), "  three   ");
  EXPECT_EQ(rows.at(3, 4), (RowStore::Stored{'t', 0x1F}));
  EXPECT_EQ(rows.at(8, 4), (RowStore::Stored{' ', 0x17}));  // the blank of its scroll
  EXPECT_EQ(rows.at(9, 4), (RowStore::Stored{' ', 0x07}));  // outside the area
  // A new area sees the rows in screen order, blanks written out.
  rows.setArea(1, 1, 80, 25);
  EXPECT_EQ(text(rows, 2, 1, 10), "  one     ");
  EXPECT_EQ(text(rows, 4, 1, 10), "  three   ");
  EXPECT_EQ(rows.at(8, 4), (RowStore::Stored{' ', 0x17}));
  rows.scrollUp(0x00);
  EXPECT_EQ(text(rows, 1, 1, 10), "  one     ");
  EXPECT_EQ(text(rows, 3, 1, 10), "  three   ");
  EXPECT_EQ(rows.at(1, 25), (RowStore::Stored{' ', 0x00}));
}

TEST(RowStore, BlanksKeepTheAttributeOfTheirClearUntilWrittenOver) {
  RowStore rows(0x07);
  rows.setArea(1, 1, 10, 2);
  rows.blankAll(0x10);
  rows.put(1, 4, "c", 1, 0x40);  // the blanks before "c" are the clear's
  EXPECT_EQ(rows.at(3, 1), (RowStore::Stored{' ', 0x10}));
  EXPECT_EQ(rows.at(4, 1), (RowStore::Stored{'c', 0x40}));
  EXPECT_EQ(rows.at(10, 1), (RowStore::Stored{' ', 0x10}));
  rows.blankFrom(1, 2, 0x20);  // over "c" too
  EXPECT_EQ(rows.at(1, 1), (RowStore::Stored{' ', 0x10}));
  EXPECT_EQ(rows.at(4, 1), (RowStore::Stored{' ', 0x20}));
  rows.put(1, 8, "d", 1, 0x30);
  EXPECT_EQ(rows.at(7, 1), (RowStore::Stored{' ', 0x20}));
  EXPECT_EQ(rows.at(9, 1), (RowStore::Stored{' ', 0x20}));
  EXPECT_EQ(rows.at(1, 2), (RowStore::Stored{' ', 0x10}));
}

// The store as plainly as it can be written: every cell moved on every
// scroll, every blank written. The store must show exactly the same.
class PlainRows {
 public:
  explicit PlainRows(std::uint8_t attribute) {
    for (auto& row : cells_) row.fill(RowStore::Stored{' ', attribute});
  }
  void setArea(int l, int t, int r, int b) { left_ = l, top_ = t, right_ = r, bottom_ = b; }
  RowStore::Stored at(int c, int r) const { return cells_[r - 1][c - 1]; }
  void put(int row, int column, const std::string& bytes, std::uint8_t attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      cell(left_ + column - 1 + static_cast<int>(i), top_ + row - 1) = {static_cast<std::uint8_t>(bytes[i]), attribute};
    }
  }
  void blankFrom(int row, int column, std::uint8_t attribute) {
    for (int c = left_ + column - 1; c <= right_; ++c) cell(c, top_ + row - 1) = {' ', attribute};
  }
  void blankAll(std::uint8_t attribute) {
    for (int row = 1; row <= bottom_ - top_ + 1; ++row) blankFrom(row, 1, attribute);
  }
  void scrollUp(std::uint8_t attribute) {
    for (int r = top_; r < bottom_; ++r) {
      for (int c = left_; c <= right_; ++c) cell(c, r) = cell(c, r + 1);
    }
    blankFrom(bottom_ - top_ + 1, 1, attribute);
  }

 private:
  RowStore::Stored& cell(int c, int r) { return cells_[r - 1][c - 1]; }
  std::array<std::array<RowStore::Stored, 80>, 25> cells_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
};

class RowStoreAgainstPlainRows : public ::testing::TestWithParam<unsigned> {};

// Each seed runs twice: reading every cell after every step, and reading
// only now and then, so that long runs of noted lines (more than the area's
// rows, more than the ring holds) are written out at once.
TEST_P(RowStoreAgainstPlainRows, RandomOperationsShowTheSameCells) {
  const bool readRarely = GetParam() >= 100;
  std::mt19937 random(GetParam());
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RowStore rows(0x07);
  PlainRows plain(0x07);
  int width = 80, height = 25;
  std::uint8_t lastAttribute = 0x07;
  int lastRowEnd = 1;  // the column after the last row's text since its scroll
  for (int step = 0; step < (readRarely ? 20000 : 4000); ++step) {
    const auto attribute = static_cast<std::uint8_t>(below(256));
    std::string what;
    int op = below(10);
    if (readRarely && op <= 1 && below(10) != 0) op = 5;  // long runs of lines in one area
    if (op == 0 || op == 2 || op == 3 || op == 4 || op == 5 || op == 6) lastRowEnd = 1;
    switch (op) {
      case 0: {
        int left = 1 + below(80), top = 1 + below(25);
        int right = left + below(81 - left), bottom = top + below(26 - top);
        if (readRarely && below(2) == 0) {  // the progress pane or the whole screen
          const bool pane = below(2) == 0;
          left = pane ? 3 : 1, top = pane ? 5 : 1, right = pane ? 37 : 80, bottom = pane ? 22 : 25;
        }
        rows.setArea(left, top, right, bottom);
        plain.setArea(left, top, right, bottom);
        width = right - left + 1, height = bottom - top + 1;
        what = "setArea";
        break;
      }
      case 1: {
        const int row = 1 + below(height), column = 1 + below(width);
        rows.blankFrom(row, column, attribute);
        plain.blankFrom(row, column, attribute);
        what = "blankFrom";
        break;
      }
      case 2:
        if (below(3) == 0) {
          rows.blankAll(attribute);
          plain.blankAll(attribute);
          what = "blankAll";
          break;
        }
        [[fallthrough]];
      case 3:
      case 4:
        rows.scrollUp(attribute);
        plain.scrollUp(attribute);
        what = "scrollUp";
        break;
      case 5:
      case 6:
        if (width > 1) {
          // A whole line on the last row, then the scroll.
          std::string bytes(static_cast<std::size_t>(1 + below(std::min(width - 1, below(4) == 0 ? 79 : 34))), ' ');
          for (char& ch : bytes) ch = static_cast<char>(below(256));
          if (bytes.size() <= RowStore::kLineBlock && below(2) == 0) {
            std::string block = bytes + std::string(RowStore::kLineBlock - bytes.size(), '#');
            rows.putLastRowAndScrollBlock(block.data(), static_cast<int>(bytes.size()), attribute);
            what = "putLastRowAndScrollBlock of " + std::to_string(bytes.size());
          } else {
            rows.putLastRowAndScroll(bytes.data(), static_cast<int>(bytes.size()), attribute);
            what = "putLastRowAndScroll of " + std::to_string(bytes.size());
          }
          plain.put(height, 1, bytes, attribute);
          plain.scrollUp(attribute);
          break;
        }
        [[fallthrough]];
      default: {
        // Mostly on the last row, often where its text ends.
        const int row = below(readRarely ? 30 : 3) == 0 ? 1 + below(height) : height;
        int column = 1 + below(width);
        if (row == height && below(2) == 0 && lastRowEnd <= width) column = lastRowEnd;
        std::string bytes(static_cast<std::size_t>(1 + below(width - column + 1)), ' ');
        for (char& ch : bytes) ch = static_cast<char>(below(256));
        const std::uint8_t colour = below(2) == 0 ? lastAttribute : attribute;
        rows.put(row, column, bytes.data(), static_cast<int>(bytes.size()), colour);
        plain.put(row, column, bytes, colour);
        lastAttribute = colour;
        if (row == height) lastRowEnd = column + static_cast<int>(bytes.size());
        what = "put of " + std::to_string(bytes.size()) + " at " + std::to_string(column) + "/" + std::to_string(row);
        break;
      }
    }
    if (readRarely && below(100) != 0) continue;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (rows.at(c, r) == plain.at(c, r)) continue;
        ASSERT_EQ(rows.at(c, r), plain.at(c, r)) << "column " << c << ", row " << r << ", step " << step << ", "
                                                 << what;
      }
    }
  }
}

// Far more lines than the area has rows, and than the store keeps noted,
// scroll through before the cells are read: for each count, the area shows
// the last lines, each on the blank of the scroll before it.
TEST(RowStore, LinesNotedBeforeAReadShowAsWritten) {
  for (int lines : {1, 17, 18, 19, 31, 32, 33, 100}) {
    RowStore rows(0x07);
    PlainRows plain(0x07);
    rows.put(1, 1, "kept", 4, 0x4E);
    plain.put(1, 1, "kept", 0x4E);
    rows.setArea(3, 5, 37, 22);
    plain.setArea(3, 5, 37, 22);
    rows.put(18, 1, "on the last row before", 22, 0x1F);
    plain.put(18, 1, "on the last row before", 0x1F);
    for (int k = 0; k < lines; ++k) {
      const std::string text = "line " + std::to_string(k) + std::string(static_cast<std::size_t>(k % 23), '.');
      const auto attribute = static_cast<std::uint8_t>(0x10 + k % 16);
      rows.putLastRowAndScroll(text.data(), static_cast<int>(text.size()), attribute);
      plain.put(18, 1, text, attribute);
      plain.scrollUp(attribute);
    }
    rows.put(18, 1, "open", 4, 0x1A);
    plain.put(18, 1, "open", 0x1A);
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(rows.at(c, r), plain.at(c, r)) << lines << " lines, column " << c << ", row " << r;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RowStoreAgainstPlainRows, ::testing::Values(1u, 2u, 3u, 4u, 101u, 102u, 103u, 104u));

}  // namespace
}  // namespace ts
