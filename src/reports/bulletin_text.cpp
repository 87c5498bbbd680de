#include "reports/bulletin_text.h"

#include <cstdio>

namespace ts {
namespace {

// Code page 437 box characters.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleVertical = '\xBA';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';

std::string boxEdge(char left, char right) {
  std::string edge(BulletinMargin);
  edge += "@1E@";
  edge += left;
  edge.append(27, kDoubleHorizontal);
  edge += right;
  edge += "@0E@";
  return edge;
}

constexpr std::string_view kDisplayCodes[] = {"@CLS@", "@0E@", "@1E@", "@1F@", "@0A@", "@0F@",
                                             "@08@",  "@BBS@", "@SYSOP@", "@DATE@", "@TIME@"};

}  // namespace

std::string withoutDisplayCodes(std::string_view piece) {
  std::string out;
  std::size_t i = 0;
  while (i < piece.size()) {
    bool skipped = false;
    if (piece[i] == '@') {
      for (std::string_view code : kDisplayCodes) {
        if (piece.substr(i).starts_with(code)) {
          i += code.size();
          skipped = true;
          break;
        }
      }
    }
    if (!skipped) out += piece[i++];
  }
  return out;
}

std::string BoxLine(std::string_view caption) {
  std::string line(BulletinMargin);
  line += "@1E@";
  line += kDoubleVertical;
  line += " @1F@";
  line += caption;
  line += "@1E@ ";
  line += kDoubleVertical;
  line += "@0E@";
  return line;
}

std::string boxTop() { return boxEdge(kDoubleTopLeft, kDoubleTopRight); }
std::string boxBottom() { return boxEdge(kDoubleBottomLeft, kDoubleBottomRight); }

void writePageFrame(BulletinText& out, const PageFrame& frame, const YearMonth& month) {
  out.line("@CLS@", EmptyLine);
  out.line(boxTop());
  out.line(BoxLine("   ECHOMAIL STATISTICS   "));
  out.line(BoxLine(frame.caption));
  out.line(boxBottom());
  out.line(EmptyLine);
  out.line(BulletinMargin, frame.monthLabel, "@0A@", numberInWidth(month.month, 0), "/",
           numberInWidth(month.year, 0), "@0E@");
  out.line(EmptyLine);
  out.line("@0A@", frame.columnHeader);
  out.line("@0F@", frame.underline);
}

bool writeBulletinFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace ts
