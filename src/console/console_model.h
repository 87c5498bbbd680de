// The text screen in memory: 80 x 25 cells of a code page 437 byte and a
// colour attribute, a current window, a window-relative cursor, wrap, scroll.
// Every screen output of the program goes through this model; the displays
// only show it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/row_store.h"

namespace ts {

enum Colour : int {
  Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
  LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
  LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15
};

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = LightGrey;
  std::uint8_t bg = Black;
  bool operator==(const Cell&) const = default;
};

class ConsoleModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ConsoleModel();

  // Sets the current window by its corner cells (screen columns and rows
  // from 1) and puts the cursor at its top left. Invalid corners are ignored.
  void window(int left, int top, int right, int bottom);
  // Moves the cursor inside the current window; a position outside is ignored.
  void gotoXY(int column, int row);
  int whereX() const { return cursorColumn_; }
  int whereY() const { return cursorRow_; }

  void textColor(int colour) { fg_ = static_cast<std::uint8_t>(colour & 0x0F); }
  void textBackground(int colour) { bg_ = static_cast<std::uint8_t>(colour & 0x0F); }
  int textColour() const { return fg_; }
  int backgroundColour() const { return bg_; }

  // Fills the current window with blanks in the current colours; cursor to its top left.
  void clrScr();
  // Fills the cursor's row from the cursor to the window's right edge; the cursor stays.
  void clrEol();

  // Writes code page 437 bytes at the cursor, each shown as its glyph (a
  // byte 7 from the data too: only bell() rings).
  void write(std::string_view bytes);
  void writeChar(std::uint8_t ch);
  // Ends the line: cursor to column 1 of the next row, scrolling at the bottom.
  void newLine();
  [[gnu::always_inline]] void writeLine(std::string_view bytes) {
    // The usual case in a scrolling window: a text that ends before the
    // last column, written at column 1 of the window's last row, is one call
    // that the store only notes. Elsewhere a text that ends before the last
    // column is one put, then the line feed.
    const std::size_t n = bytes.size();
    if (n - 1 < lastRowLineLimit_) {
      rows_.putLastRowAndScroll(bytes.data(), static_cast<int>(n), attribute());
      return;
    }
    if (n > 0 && static_cast<std::ptrdiff_t>(n) <= windowWidth() - cursorColumn_) {
      rows_.put(cursorRow_, cursorColumn_, bytes.data(), static_cast<int>(n), attribute());
      cursorColumn_ = 1;
      lineFeed();
      cursorMoved();
      return;
    }
    write(bytes);
    newLine();
  }

  // The bytes from a text's start that writeLineFromBlock may read.
  static constexpr std::size_t kLineBlock = RowStore::kLineBlock;
  // The same as writeLine, for a text in a buffer that holds at least
  // kLineBlock bytes from the text's start (a fixed-capacity field): a
  // short line at the window's last row is then copied as one block.
  [[gnu::always_inline]] void writeLineFromBlock(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n - 1 < lastRowLineLimit_ && n <= kLineBlock) {
      rows_.putLastRowAndScrollBlock(bytes.data(), static_cast<int>(n), attribute());
      return;
    }
    writeLine(bytes);
  }

  // Screen cell by screen column and row, both from 1.
  Cell cell(int column, int row) const {
    const RowStore::Stored stored = rows_.at(column, row);
    return cellOf(stored.ch, stored.attribute);
  }
  // The characters of a screen row from a column on, as code page 437 bytes.
  std::string rowText(int row, int fromColumn = 1, int toColumn = kColumns) const;

  int windowLeft() const { return left_; }
  int windowTop() const { return top_; }
  int windowRight() const { return right_; }
  int windowBottom() const { return bottom_; }

  // Rings the bell: shows nothing, the cursor stays.
  void bell() { ++bells_; }
  // Bells rung so far; a display rings the ones it has not rung yet.
  unsigned long bells() const { return bells_; }

 private:
  static Cell cellOf(std::uint8_t ch, std::uint8_t attribute) {
    return Cell{ch, static_cast<std::uint8_t>(attribute & 0x0F), static_cast<std::uint8_t>(attribute >> 4)};
  }
  // The text colour in the low four bits, the background in the high four.
  std::uint8_t attribute() const { return static_cast<std::uint8_t>(fg_ | bg_ << 4); }
  int windowWidth() const { return right_ - left_ + 1; }
  int windowHeight() const { return bottom_ - top_ + 1; }

  // To be called whenever the cursor or the window changes.
  void cursorMoved() {
    lastRowLineLimit_ = cursorColumn_ == 1 && cursorRow_ == windowHeight() ? static_cast<std::size_t>(windowWidth() - 1) : 0;
  }

  void lineFeed() {
    if (cursorRow_ < windowHeight()) {
      ++cursorRow_;
    } else {
      rows_.scrollUp(attribute());
    }
  }

  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int cursorColumn_ = 1, cursorRow_ = 1;
  // The longest text that writeLine hands to the store as a whole line of
  // the window's last row: the window's width less one while the cursor is
  // at column 1 of that row, else 0.
  std::size_t lastRowLineLimit_ = 0;
  std::uint8_t fg_ = LightGrey, bg_ = Black;
  unsigned long bells_ = 0;
  // The cells, blank in the starting colours; the current window is the
  // store's area.
  RowStore rows_{attribute()};
};

}  // namespace ts
