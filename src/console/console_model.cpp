#include "console/console_model.h"

#include <algorithm>
#include <cstring>

namespace ts {

ConsoleModel::ConsoleModel() = default;

void ConsoleModel::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  rows_.setArea(left, top, right, bottom);
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = 1;
  cursorRow_ = 1;
  cursorMoved();
}

void ConsoleModel::gotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > windowWidth() || row > windowHeight()) return;
  cursorColumn_ = column;
  cursorRow_ = row;
  cursorMoved();
}

void ConsoleModel::clrScr() {
  rows_.blankAll(attribute());
  cursorColumn_ = 1;
  cursorRow_ = 1;
  cursorMoved();
}

void ConsoleModel::clrEol() {
  rows_.blankFrom(cursorRow_, cursorColumn_, attribute());
}

void ConsoleModel::writeChar(std::uint8_t ch) {
  write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
}

void ConsoleModel::write(std::string_view bytes) {
  const int width = windowWidth();
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    // The part of the text that fits on the rest of the cursor's row.
    const int n = static_cast<int>(std::min<std::ptrdiff_t>(width - cursorColumn_ + 1, end - p));
    rows_.put(cursorRow_, cursorColumn_, p, n, attribute());
    p += n;
    cursorColumn_ += n;
    // A character in the last column moves the cursor to the next row at once.
    if (cursorColumn_ > width) {
      cursorColumn_ = 1;
      lineFeed();
    }
  }
  cursorMoved();
}

void ConsoleModel::newLine() {
  cursorColumn_ = 1;
  lineFeed();
  cursorMoved();
}

std::string ConsoleModel::rowText(int row, int fromColumn, int toColumn) const {
  std::string out;
  for (int c = fromColumn; c <= toColumn; ++c) out += static_cast<char>(cell(c, row).ch);
  return out;
}

}  // namespace ts
