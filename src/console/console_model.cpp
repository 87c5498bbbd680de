#include "console/console_model.h"

namespace ts {

ConsoleModel::ConsoleModel() = default;

void ConsoleModel::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void ConsoleModel::gotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void ConsoleModel::clrScr() {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) cells_[r - 1][c - 1] = Cell{' ', fg_, bg_};
  }
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++generation_;
}

void ConsoleModel::clrEol() {
  const int r = top_ + cursorRow_ - 1;
  for (int c = left_ + cursorColumn_ - 1; c <= right_; ++c) cells_[r - 1][c - 1] = Cell{' ', fg_, bg_};
  ++generation_;
}

void ConsoleModel::scrollUp() {
  for (int r = top_; r < bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) cells_[r - 1][c - 1] = cells_[r][c - 1];
  }
  for (int c = left_; c <= right_; ++c) cells_[bottom_ - 1][c - 1] = Cell{' ', fg_, bg_};
}

void ConsoleModel::lineFeed() {
  if (cursorRow_ < bottom_ - top_ + 1) {
    ++cursorRow_;
  } else {
    scrollUp();
  }
}

void ConsoleModel::writeChar(std::uint8_t ch) {
  if (ch == 7) {
    ++bells_;
    return;
  }
  cells_[top_ + cursorRow_ - 2][left_ + cursorColumn_ - 2] = Cell{ch, fg_, bg_};
  if (cursorColumn_ < right_ - left_ + 1) {
    ++cursorColumn_;
  } else {
    cursorColumn_ = 1;
    lineFeed();
  }
}

void ConsoleModel::write(std::string_view bytes) {
  for (unsigned char b : bytes) writeChar(b);
  ++generation_;
}

void ConsoleModel::newLine() {
  cursorColumn_ = 1;
  lineFeed();
  ++generation_;
}

std::string ConsoleModel::rowText(int row, int fromColumn, int toColumn) const {
  std::string out;
  for (int c = fromColumn; c <= toColumn; ++c) out += static_cast<char>(cell(c, row).ch);
  return out;
}

}  // namespace ts
