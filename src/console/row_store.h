// The cells of the 80 x 25 screen, stored so that scrolling and clearing an
// area cost nothing per cell. A log pass scrolls the progress pane for
// nearly every log line it shows; moving every cell of the pane each time
// made the screen the slowest part of a run. So the rows of one area (the
// console's current window) turn like a ring when it scrolls, and each row
// of the area may end in blanks that are only noted, not written. Outside
// the area every cell is held as it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace ts {

class RowStore {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // A cell: a code page 437 byte and its colour attribute.
  struct Stored {
    std::uint8_t ch;
    std::uint8_t attribute;
    bool operator==(const Stored&) const = default;
  };

  // Every cell a blank in the attribute; the area the whole screen.
  explicit RowStore(std::uint8_t attribute);

  // Makes the area the one given by its corner cells (screen columns and
  // rows from 1, valid corners); the cells stay as they are shown.
  void setArea(int left, int top, int right, int bottom);

  // The cell at a screen column and row (from 1).
  Stored at(int column, int row) const {
    int r = row - 1;
    if (row >= top_ && row <= bottom_ && column >= left_ && column <= right_) {
      r = storageRow(row - top_ + 1);
      if (column - left_ >= tail_[r]) return {' ', tailAttribute_[r]};
    }
    return {chars_[r][column - 1], attributes_[r][column - 1]};
  }

  // The operations below take area rows and columns, from 1.

  // Writes n bytes into a row from a column on; they fit in the row.
  void put(int row, int column, const char* bytes, int n, std::uint8_t attribute) {
    const int r = storageRow(row);
    const int from = column - 1;
    if (tail_[r] < from) settleTail(r, from);  // the blanks before the text are written out
    copyRun(&chars_[r][left_ - 1 + from], bytes, static_cast<std::size_t>(n));
    fillRun(&attributes_[r][left_ - 1 + from], attribute, static_cast<std::size_t>(n));
    if (tail_[r] < from + n) tail_[r] = static_cast<std::uint8_t>(from + n);
  }
  // Blanks a row from a column to the area's right edge.
  void blankFrom(int row, int column, std::uint8_t attribute);
  // Blanks the whole area.
  void blankAll(std::uint8_t attribute);
  // Moves the area's rows up by one: the top row goes, the bottom row is blank.
  void scrollUp(std::uint8_t attribute) {
    if (++rotation_ == height()) rotation_ = 0;
    const int r = storageRow(height());
    tail_[r] = 0;
    tailAttribute_[r] = attribute;
  }

 private:
  // Copies and fills of at most a row, inline: most runs are short texts,
  // done as two overlapping words each way.
  static void copyRun(std::uint8_t* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n > 16 && n <= 32) {
      std::uint64_t w[4];
      std::memcpy(&w[0], from, 16);
      std::memcpy(&w[2], from + n - 16, 16);
      std::memcpy(to, &w[0], 16);
      std::memcpy(to + n - 16, &w[2], 16);
    } else {
      std::memcpy(to, from, n);
    }
  }
  static void fillRun(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n >= 8 && n <= 32) {
      const std::uint64_t w = 0x0101010101010101ull * value;
      for (std::size_t k = 0; k + 8 < n; k += 8) std::memcpy(to + k, &w, 8);
      std::memcpy(to + n - 8, &w, 8);
    } else {
      std::memset(to, value, n);
    }
  }

  using Plane = std::array<std::array<std::uint8_t, kColumns>, kRows>;

  int width() const { return right_ - left_ + 1; }
  int height() const { return bottom_ - top_ + 1; }
  // Area row (from 1) to the storage row (from 0) that holds it: the ring
  // has turned by rotation_ rows.
  int storageRow(int row) const {
    int r = row - 1 + rotation_;
    if (r >= height()) r -= height();
    return top_ - 1 + r;
  }
  // Writes the noted blanks of storage row r into its cells up to area
  // column `to` (from 0); the row's tail then starts there.
  void settleTail(int r, int to);

  // The cells as two planes, characters and attributes, so that a run of
  // text is one block copy and one fill.
  Plane chars_, attributes_;
  // Per storage row of the area: from area column tail_ (from 0) to the
  // area's right edge the row is blank in tailAttribute_; a tail at the
  // area's width or beyond is none.
  std::array<std::uint8_t, kRows> tail_, tailAttribute_;
  int rotation_ = 0;  // 0 .. height - 1
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
};

}  // namespace ts
