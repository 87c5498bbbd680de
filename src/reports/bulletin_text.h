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

// A piece of data (a tag, an address) inside a line: written as it is,
// also where it looks like a display code.
struct DataPiece {
  std::string_view text;
};

// A fixed piece of a line without its display codes ("@0E@" and the others).
std::string withoutDisplayCodes(std::string_view piece);

// The text of one bulletin file, built line by line. Plain text leaves out
// the display codes of the fixed pieces (for a reader that shows no codes);
// data pieces are kept as they are, also where they look like a code.
class BulletinText {
 public:
  enum Form { WithCodes, Plain };
  explicit BulletinText(Form form = WithCodes) : plain_(form == Plain) {}
  BulletinText& operator<<(std::string_view piece) {
    append(piece);
    return *this;
  }
  void endLine() { bytes_ += "\r\n"; }
  // The pieces as one line.
  template <typename... Pieces>
  void line(const Pieces&... pieces) {
    (append(pieces), ...);
    endLine();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  // Plain text is read as lines of characters: a control byte of the data
  // (a CR LF inside a tag would split its row) shows as "?".
  void append(DataPiece piece) {
    for (char c : piece.text) {
      const auto byte = static_cast<unsigned char>(c);
      bytes_ += plain_ && (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
  }
  void append(std::string_view piece) {
    if (plain_) {
      bytes_ += withoutDisplayCodes(piece);
    } else {
      bytes_ += piece;
    }
  }
  bool plain_;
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
