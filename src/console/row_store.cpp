#include "console/row_store.h"

namespace ts {
namespace {

constexpr std::uint8_t kNoTail = 0xFF;

}  // namespace

RowStore::RowStore(std::uint8_t attribute) {
  for (int r = 0; r < kRows; ++r) {
    chars_[r].fill(' ');
    attributes_[r].fill(attribute);
  }
  tail_.fill(kNoTail);
  tailAttribute_.fill(attribute);
}

void RowStore::settleTail(int r, int to) const {
  const int from = tail_[r];
  if (from >= to) return;
  const auto n = static_cast<std::size_t>(to - from);
  std::memset(&chars_[r][left_ - 1 + from], ' ', n);
  std::memset(&attributes_[r][left_ - 1 + from], tailAttribute_[r], n);
  tail_[r] = static_cast<std::uint8_t>(to);
}

void RowStore::writeNotedLines() const {
  const std::uint64_t lines = notedLines_;
  const int open = openLength_;
  notedLines_ = 0;
  openLength_ = 0;
  const auto h = static_cast<std::uint64_t>(height());
  std::uint64_t first = 0;
  if (lines >= h) {
    // Every row that was there has scrolled away: the area is the last h - 1
    // lines, each on the blank of the scroll before it, and the blank last row.
    first = lines - (h - 1);
    const std::uint8_t blank = noted_[(first - 1) % kNotedLines].scrollAttribute;
    rotation_ = 0;
    for (int r = top_ - 1; r < bottom_; ++r) {
      tail_[r] = 0;
      tailAttribute_[r] = blank;
    }
  }
  for (std::uint64_t k = first; k < lines; ++k) {
    const NotedLine& line = noted_[k % kNotedLines];
    if (line.length != 0) {
      writeCells(height(), 1, reinterpret_cast<const char*>(line.text), line.length, line.textAttribute);
    }
    turn(line.scrollAttribute);
  }
  if (open != 0) {
    writeCells(height(), 1, reinterpret_cast<const char*>(noted_[lines % kNotedLines].text), open, openAttribute_);
  }
}

void RowStore::setArea(int left, int top, int right, int bottom) {
  if (notedLines_ != 0 || openLength_ != 0) writeNotedLines();
  // The old area's cells written out, its rows back in screen order.
  for (int r = top_ - 1; r < bottom_; ++r) settleTail(r, width());
  if (rotation_ != 0) {
    const auto bytes = static_cast<std::size_t>(width());
    for (Plane* plane : {&chars_, &attributes_}) {
      Plane inOrder;
      for (int row = 1; row <= height(); ++row) {
        std::memcpy(&inOrder[row - 1][0], &(*plane)[storageRow(row)][left_ - 1], bytes);
      }
      for (int row = 1; row <= height(); ++row) {
        std::memcpy(&(*plane)[top_ + row - 2][left_ - 1], &inOrder[row - 1][0], bytes);
      }
    }
    rotation_ = 0;
  }
  tail_.fill(kNoTail);
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
}

void RowStore::blankFrom(int row, int column, std::uint8_t attribute) {
  if (notedLines_ != 0 || openLength_ != 0) writeNotedLines();
  const int r = storageRow(row);
  settleTail(r, column - 1);
  tail_[r] = static_cast<std::uint8_t>(column - 1);
  tailAttribute_[r] = attribute;
}

void RowStore::blankAll(std::uint8_t attribute) {
  dropNotedLines();
  // Every row becomes all tail, so the rows are in order again.
  rotation_ = 0;
  for (int r = top_ - 1; r < bottom_; ++r) {
    tail_[r] = 0;
    tailAttribute_[r] = attribute;
  }
}

}  // namespace ts
