// The cells of the 80 x 25 screen, stored so that scrolling and clearing an
// area cost nothing per cell. A log pass scrolls the progress pane for
// nearly every log line it shows; moving every cell of the pane each time
// made the screen the slowest part of a run. So the rows of one area (the
// console's current window) turn like a ring when it scrolls, and each row
// of the area may end in blanks that are only noted, not written. Outside
// the area every cell is held as it is shown.
//
// Most of those lines scroll away long before the screen is next looked at.
// So what is written on the area's last row and every scroll of the area are
// first only noted, as lines (their text, its colour and the colour of the
// scroll that ended them). The cells are written from the notes when they
// are next read or changed in any other way; then only the lines still on
// screen are written.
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
    if (notedLines_ != 0 || openLength_ != 0) writeNotedLines();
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
    // Text that goes on where the last row's noted text ends, in its colour
    // (or the first text since the last scroll) is noted too.
    if (row == height() && column - 1 == openLength_ && (openLength_ == 0 || attribute == openAttribute_)) {
      copyRun(&noted_[notedLines_ % kNotedLines].text[openLength_], bytes, static_cast<std::size_t>(n));
      openLength_ += n;
      openAttribute_ = attribute;
      return;
    }
    if (notedLines_ != 0 || openLength_ != 0) writeNotedLines();
    writeCells(row, column, bytes, n, attribute);
  }
  // The bytes that putLastRowAndScrollBlock reads.
  static constexpr int kLineBlock = 32;
  // The same as putLastRowAndScroll, for 0 < n <= kLineBlock, n < 80, where
  // kLineBlock bytes from bytes on may be read: they are copied as one block.
  void putLastRowAndScrollBlock(const char* bytes, int n, std::uint8_t attribute) {
    if (openLength_ != 0) {
      putLastRowAndScroll(bytes, n, attribute);
      return;
    }
    NotedLine& line = noted_[notedLines_ % kNotedLines];
    std::memcpy(line.text, bytes, kLineBlock);  // the bytes past n are never read from the note
    line.length = static_cast<std::uint8_t>(n);
    line.textAttribute = attribute;
    line.scrollAttribute = attribute;
    ++notedLines_;
  }
  // The same as put(height, 1, bytes, n, attribute) followed by
  // scrollUp(attribute): a whole line written on the area's last row that
  // holds nothing noted yet, with 0 < n < 80.
  void putLastRowAndScroll(const char* bytes, int n, std::uint8_t attribute) {
    if (openLength_ != 0) {
      put(height(), 1, bytes, n, attribute);
      scrollUp(attribute);
      return;
    }
    NotedLine& line = noted_[notedLines_ % kNotedLines];
    copyRun(line.text, bytes, static_cast<std::size_t>(n));
    line.length = static_cast<std::uint8_t>(n);
    line.textAttribute = attribute;
    line.scrollAttribute = attribute;
    ++notedLines_;
  }
  // Blanks a row from a column to the area's right edge.
  void blankFrom(int row, int column, std::uint8_t attribute);
  // Blanks the whole area.
  void blankAll(std::uint8_t attribute);
  // Moves the area's rows up by one: the top row goes, the bottom row is blank.
  void scrollUp(std::uint8_t attribute) {
    NotedLine& line = noted_[notedLines_ % kNotedLines];
    line.length = static_cast<std::uint8_t>(openLength_);
    line.textAttribute = openAttribute_;
    line.scrollAttribute = attribute;
    ++notedLines_;
    openLength_ = 0;
  }

 private:
  // A line of the area's last row that is only noted: its text (from the
  // area's first column), the text's attribute and the one of the scroll
  // that ended it.
  struct NotedLine {
    std::uint8_t text[kColumns];
    std::uint8_t length, textAttribute, scrollAttribute;
    std::uint8_t unused[128 - kColumns - 3];  // a size of 128: the ring is indexed on every line
  };
  // More than the rows of any area: the ring holds every line still on screen.
  static constexpr unsigned kNotedLines = 32;

  // Copies and fills of at most a row, inline: most runs are short texts of
  // varying length, done as overlapping words at offsets min(8k, n - 8), so
  // that a length of 8 to 32 takes no branch that depends on it.
  static void copyRun(std::uint8_t* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 32) {
      const std::size_t last = n - 8;
      const std::size_t second = last < 8 ? last : 8, third = last < 16 ? last : 16;
      std::uint64_t w0, w1, w2, w3;
      std::memcpy(&w0, from, 8);
      std::memcpy(&w1, from + second, 8);
      std::memcpy(&w2, from + third, 8);
      std::memcpy(&w3, from + last, 8);
      std::memcpy(to, &w0, 8);
      std::memcpy(to + second, &w1, 8);
      std::memcpy(to + third, &w2, 8);
      std::memcpy(to + last, &w3, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t w0, w1;
      std::memcpy(&w0, from, 4);
      std::memcpy(&w1, from + n - 4, 4);
      std::memcpy(to, &w0, 4);
      std::memcpy(to + n - 4, &w1, 4);
    } else {
      std::memcpy(to, from, n);
    }
  }
  static void fillRun(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    if (n >= 8 && n <= 32) {
      const std::uint64_t w = 0x0101010101010101ull * value;
      const std::size_t last = n - 8;
      std::memcpy(to, &w, 8);
      std::memcpy(to + (last < 8 ? last : 8), &w, 8);
      std::memcpy(to + (last < 16 ? last : 16), &w, 8);
      std::memcpy(to + last, &w, 8);
    } else {
      std::memset(to, value, n);
    }
  }

  // The cells of n bytes from an area row and column on.
  void writeCells(int row, int column, const char* bytes, int n, std::uint8_t attribute) const {
    const int r = storageRow(row);
    const int from = column - 1;
    if (tail_[r] < from) settleTail(r, from);  // the blanks before the text are written out
    copyRun(&chars_[r][left_ - 1 + from], bytes, static_cast<std::size_t>(n));
    fillRun(&attributes_[r][left_ - 1 + from], attribute, static_cast<std::size_t>(n));
    if (tail_[r] < from + n) tail_[r] = static_cast<std::uint8_t>(from + n);
  }
  // Turns the area's rows by one, the new last row blank.
  void turn(std::uint8_t attribute) const {
    if (++rotation_ == height()) rotation_ = 0;
    const int r = storageRow(height());
    tail_[r] = 0;
    tailAttribute_[r] = attribute;
  }
  // Writes the cells of the noted lines; nothing is noted then. Reading
  // does this too: the cells, as they are shown, stay the same.
  void writeNotedLines() const;
  // Drops what is noted (the cells it would write are written over whole).
  void dropNotedLines() {
    notedLines_ = 0;
    openLength_ = 0;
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
  void settleTail(int r, int to) const;

  // The cells as two planes, characters and attributes, so that a run of
  // text is one block copy and one fill. Mutable with the rest of the cell
  // state: reading writes the noted lines into them.
  mutable Plane chars_, attributes_;
  // Per storage row of the area: from area column tail_ (from 0) to the
  // area's right edge the row is blank in tailAttribute_; a tail at the
  // area's width or beyond is none.
  mutable std::array<std::uint8_t, kRows> tail_, tailAttribute_;
  mutable int rotation_ = 0;  // 0 .. height - 1
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;

  // The noted lines: notedLines_ of them ended by a scroll, the last in
  // noted_[(notedLines_ - 1) % kNotedLines]; the text noted on the last row
  // since (openLength_ bytes in openAttribute_) in noted_[notedLines_ % kNotedLines].
  mutable std::array<NotedLine, kNotedLines> noted_;
  mutable std::uint64_t notedLines_ = 0;
  mutable int openLength_ = 0;
  std::uint8_t openAttribute_ = 0;
};

}  // namespace ts
