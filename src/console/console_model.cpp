#include "console/console_model.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

constexpr std::uint8_t kNoTail = 0xFF;

}  // namespace

ConsoleModel::ConsoleModel() {
  for (int r = 0; r < kRows; ++r) {
    chars_[r].fill(' ');
    attributes_[r].fill(attribute());
  }
  tail_.fill(kNoTail);
  tailAttribute_.fill(attribute());
}

void ConsoleModel::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  settleWindow();
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void ConsoleModel::settleTail(int storageRow, int to) {
  const int from = tail_[storageRow - 1];
  if (from >= to) return;
  const auto n = static_cast<std::size_t>(to - from);
  std::memset(&chars_[storageRow - 1][left_ - 1 + from], ' ', n);
  std::memset(&attributes_[storageRow - 1][left_ - 1 + from], tailAttribute_[storageRow - 1], n);
  tail_[storageRow - 1] = static_cast<std::uint8_t>(to);
}

void ConsoleModel::settleWindow() {
  const int width = windowWidth();
  const int height = windowHeight();
  for (int r = top_; r <= bottom_; ++r) settleTail(r, width);
  if (rotation_ != 0) {
    const auto bytes = static_cast<std::size_t>(width);
    for (Plane* plane : {&chars_, &attributes_}) {
      Plane inOrder;
      for (int w = 1; w <= height; ++w) {
        std::memcpy(&inOrder[w - 1][0], &(*plane)[windowStorageRow(w) - 1][left_ - 1], bytes);
      }
      for (int w = 1; w <= height; ++w) std::memcpy(&(*plane)[top_ + w - 2][left_ - 1], &inOrder[w - 1][0], bytes);
    }
    rotation_ = 0;
  }
  tail_.fill(kNoTail);
}

void ConsoleModel::gotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > windowWidth() || row > windowHeight()) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void ConsoleModel::clrScr() {
  // Every row becomes all tail, so the rows are in order again.
  rotation_ = 0;
  for (int r = top_; r <= bottom_; ++r) {
    tail_[r - 1] = 0;
    tailAttribute_[r - 1] = attribute();
  }
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++generation_;
}

void ConsoleModel::clrEol() {
  const int r = windowStorageRow(cursorRow_);
  settleTail(r, cursorColumn_ - 1);
  tail_[r - 1] = static_cast<std::uint8_t>(cursorColumn_ - 1);
  tailAttribute_[r - 1] = attribute();
  ++generation_;
}

void ConsoleModel::scrollUp() {
  // The top row's storage becomes the new bottom row, all blank.
  if (++rotation_ == windowHeight()) rotation_ = 0;
  const int r = windowStorageRow(windowHeight());
  tail_[r - 1] = 0;
  tailAttribute_[r - 1] = attribute();
}

void ConsoleModel::lineFeed() {
  if (cursorRow_ < windowHeight()) {
    ++cursorRow_;
  } else {
    scrollUp();
  }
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
    const int r = windowStorageRow(cursorRow_);
    const int from = cursorColumn_ - 1;  // window column, from 0
    const int n = static_cast<int>(std::min<std::ptrdiff_t>(width - from, end - p));
    std::uint8_t* const chars = &chars_[r - 1][left_ - 1];
    std::uint8_t* const attributes = &attributes_[r - 1][left_ - 1];
    // The blanks before the text are written out; those after it stay tail.
    if (tail_[r - 1] < from) settleTail(r, from);
    std::memcpy(chars + from, p, static_cast<std::size_t>(n));
    std::memset(attributes + from, attribute(), static_cast<std::size_t>(n));
    if (tail_[r - 1] < from + n) tail_[r - 1] = static_cast<std::uint8_t>(from + n);
    p += n;
    cursorColumn_ += n;
    // A character in the last column moves the cursor to the next row at once.
    if (cursorColumn_ > width) {
      cursorColumn_ = 1;
      lineFeed();
    }
  }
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
