// Building blocks of the bulletin files: code page 437 text with the BBS's
// display codes, CR LF after every line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reports/number_text.h"
#include "store/statistics_tables.h"

namespace ts {

// "@0E@" and 25 blanks: puts a box in column 26 of the caller's screen.
inline constexpr std::string_view BulletinMargin = "@0E@                         ";
static_assert(BulletinMargin.size() == 4 + 25);

// The text of one bulletin file, built line by line.
class BulletinText {
 public:
  BulletinText& operator<<(std::string_view piece) {
    bytes_ += piece;
    return *this;
  }
  void endLine() { bytes_ += "\r\n"; }
  // The pieces as one line.
  template <typename... Pieces>
  void line(const Pieces&... pieces) {
    (bytes_.append(std::string_view(pieces)), ...);
    endLine();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One line of the box: BulletinMargin, frame colour, "║ ", caption colour,
// the 25-character caption, frame colour, " ║", ordinary colour.
std::string BoxLine(std::string_view caption);
std::string boxTop();
std::string boxBottom();
inline constexpr std::string_view EmptyLine = "@0E@";

// What tells the pages apart in their first ten lines.
struct PageFrame {
  std::string_view caption;       // 25 characters
  std::string_view monthLabel;    // 16 characters on the echo page, 17 on the others
  std::string_view columnHeader;
  std::string underline;
};

// The first ten lines of a page: screen clear, box with the page caption,
// the month line for the month in progress, column header and underline.
void writePageFrame(BulletinText& out, const PageFrame& frame, const YearMonth& month);

// Creates (or truncates) the file, writes the bytes and closes it. Returns
// false when any of that failed; callers go on without a message.
bool writeBulletinFile(const std::string& path, std::string_view bytes);

}  // namespace ts
