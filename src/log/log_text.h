// The six kinds of log line, their tests and the fields cut from them.
// Columns count from 1 at the first character of a line; every test is
// case-sensitive and exact.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ts {

enum class LogLineKind { ErrorLine, DuplicateLine, StartTimeLine, FromLine, ConfLine, DownlinkLine };

inline constexpr std::size_t MaxLogLine = 255;  // characters of a line that make up its text

inline constexpr std::string_view ErrorMark = "*  Error -";
inline constexpr std::string_view DuplicateMark = " duplicat";
inline constexpr std::string_view StartTimeMark = "Start Time";
inline constexpr std::string_view FromMark = "!  From";
inline constexpr std::string_view ConfMark = "#    Conf:";
inline constexpr std::string_view DownlinkMark = "ing ma";
inline constexpr std::string_view ToMark = "   To:";
inline constexpr std::string_view PacketSizeMark = "  -  ";
inline constexpr std::string_view ByteMark = " byte";
inline constexpr std::string_view TossMark = "Toss:";
inline constexpr std::string_view ExtractMark = "ract:";

// Eight bytes in one word: kOnes times a byte repeats it in every byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
// In the high bit of each byte of w, whether it equals c. The lowest set
// bit marks the first such byte (the bits above it may be wrong, the
// lowest one never is); 0 when there is none.
[[gnu::always_inline]] inline std::uint64_t bytesEqualTo(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHigh;
}

// The index of the first c in p[from, to), or to; eight bytes at a time,
// inline (the lines searched are short, a call costs more than the search).
[[gnu::always_inline]] inline std::size_t findByte(const char* p, std::size_t from, std::size_t to, char c) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; from + 8 <= to; from += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + from, 8);
      if (const std::uint64_t hit = bytesEqualTo(w, c)) {
        return from + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
      }
    }
  }
  for (; from < to; ++from) {
    if (p[from] == c) return from;
  }
  return to;
}

// The column where the first occurrence of text starts, 0 when there is none.
[[gnu::always_inline]] inline int findColumn(std::string_view line, std::string_view text) {
  if (text.empty() || text.size() > line.size()) return 0;
  // Search for the first character of the text that is not a blank (blanks
  // are everywhere in a log line), then compare the whole text around it.
  std::size_t anchor = 0;
  while (anchor + 1 < text.size() && text[anchor] == ' ') ++anchor;
  const char* const base = line.data();
  const std::size_t lastStart = line.size() - text.size();
  const std::size_t to = lastStart + anchor + 1;  // past the last place the anchor may be
  for (std::size_t at = anchor; (at = findByte(base, at, to, text[anchor])) < to; ++at) {
    if (std::memcmp(base + at - anchor, text.data(), text.size()) == 0) return static_cast<int>(at - anchor) + 1;
  }
  return 0;
}
// The column of the first " duplicat", 0 when there is none (a faster
// findColumn for the one search made on every line).
int findDuplicateColumn(std::string_view line);

// Characters start..start+length-1 of the line that exist. A start below 1
// counts as 1 with the same length; a start past the end or a length of 0
// or less gives empty text.
inline std::string_view cutField(std::string_view line, int start, int length) {
  if (start < 1) start = 1;
  if (length <= 0 || static_cast<std::size_t>(start) > line.size()) return {};
  // The bounds are checked above: no substr, whose throwing path keeps it
  // out of line.
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  return {line.data() + from, std::min(static_cast<std::size_t>(length), line.size() - from)};
}
inline std::string_view firstChars(std::string_view text, std::size_t n) { return text.substr(0, n); }

// Blanks, an optional sign, then decimal digits or "$" and hex digits to the
// end of the text. Anything else, a decimal magnitude above 2^31-1 or a hex
// value wider than 32 bits gives 0.
std::int32_t logNumberInFull(std::string_view text);
inline std::int32_t logNumber(std::string_view text) {
  // The usual case: a few decimal digits and nothing else.
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t k = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') value = value * 10 + (text[k++] - '0');
    if (k == text.size()) return value;
  }
  return logNumberInFull(text);
}
// logNumber of the characters before the field's first blank; 0 when the
// field has no blank or begins with one.
inline std::int32_t numberBeforeBlank(std::string_view field) {
  std::size_t blank = 0;
  while (blank < field.size() && field[blank] != ' ') ++blank;
  if (blank == field.size() || blank == 0) return 0;
  return logNumber(field.substr(0, blank));
}

// numberBeforeBlank(cutField(line, start, width)), reading the field's first
// 8 characters as one word when the line has them; a field whose first blank
// lies further on takes the plain way.
[[gnu::always_inline]] inline std::int32_t numberBeforeBlankAt(std::string_view line, int start, int width) {
  const std::string_view field = cutField(line, start, width);
  if (field.empty() || field.data() + 8 > line.data() + line.size()) return numberBeforeBlank(field);
  if constexpr (std::endian::native != std::endian::little) return numberBeforeBlank(field);
  std::uint64_t w;
  std::memcpy(&w, field.data(), 8);  // byte i = character i
  const std::size_t n = field.size();
  if (n < 8) w &= (std::uint64_t{1} << (8 * n)) - 1;  // bytes past the field: 0, neither blank nor digit
  const std::uint64_t blanks = bytesEqualTo(w, ' ');
  if (blanks == 0) return n > 8 ? numberBeforeBlank(field) : 0;
  const unsigned k = static_cast<unsigned>(std::countr_zero(blanks)) / 8;
  if (k == 0) return 0;
  const std::uint64_t before = (std::uint64_t{1} << (8 * k)) - 1;
  const std::uint64_t notDigit = ((w + kOnes * 0x46) | (w - kOnes * '0')) & kHigh & before;
  if (notDigit) return logNumber(std::string_view(field.data(), k));
  // k digits: put them at the top of the word behind leading zeros and add
  // them up pairwise.
  std::uint64_t d = ((w - kOnes * '0') & before) << (8 * (8 - k));
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
  return static_cast<std::int32_t>(d);
}

inline bool isErrorLine(std::string_view line) { return line.starts_with(ErrorMark); }
inline bool isStartTimeLine(std::string_view line) { return line.starts_with(StartTimeMark); }
inline bool isFromLine(std::string_view line) { return line.starts_with(FromMark); }
inline bool isConfLine(std::string_view line) { return line.starts_with(ConfMark); }
// The first "ing ma" starts at column 7.
[[gnu::always_inline]] inline bool isDownlinkLine(std::string_view line) {
  // None may start at columns 1..6.
  if (line.size() < 12 || std::memcmp(line.data() + 6, DownlinkMark.data(), DownlinkMark.size()) != 0) return false;
  for (std::size_t s = 0; s < 6; ++s) {
    if (line[s] == 'i' && std::memcmp(line.data() + s, DownlinkMark.data(), DownlinkMark.size()) == 0) return false;
  }
  return true;
}
// A duplicate line is one with findDuplicateColumn(line) != 0.

struct ErrorFields {
  std::string_view code;        // columns 12..16
  std::string_view conference;  // the last 3 characters of the line before
};
ErrorFields cutErrorLine(std::string_view line, std::string_view previousLine);

// The count text of a duplicate line whose " duplicat" starts at column k.
std::string_view cutDuplicateCount(std::string_view line, int k);

std::string_view cutStartTime(std::string_view line);

struct FromFields {
  std::string_view sender;      // at most 24 characters
  std::string_view recipient;   // at most 24 characters
  std::string_view packetName;  // 8 characters of the packet line
  std::int32_t packetSize = 0;
};
[[gnu::always_inline]] inline FromFields cutFromLine(std::string_view line, std::string_view packetLine) {
  FromFields f;
  const int length = static_cast<int>(line.size());
  const int t = findColumn(line, ToMark);
  f.sender = firstChars(cutField(line, 10, t - 10), 24);
  f.recipient = firstChars(cutField(line, t + 7, length - (t + 7) + 1), 24);
  const int d = findColumn(packetLine, PacketSizeMark);
  const int b = findColumn(packetLine, ByteMark);
  f.packetName = cutField(packetLine, d - 12, 8);
  f.packetSize = logNumber(cutField(packetLine, d + 5, b - d - 5));
  return f;
}

inline constexpr int kAreaTagWidth = 27;  // the area tag field of an area line

struct ConfFields {
  std::string_view tag;  // columns 12..38, blanks included
  // The count as read; it is tossed only when it lies in 0..65535.
  std::int32_t count = 0;
  std::uint16_t tossed() const { return count >= 0 && count <= 65535 ? static_cast<std::uint16_t>(count) : 0; }
};
[[gnu::always_inline]] inline ConfFields cutConfLine(std::string_view line) {
  ConfFields f;
  // The usual area line: "Toss:" at column 40 and the line long enough for
  // the count's word to be read. The same cuts as below, on the line's first
  // kUsual characters, so that every bound is known.
  constexpr std::size_t kUsual = 53;
  if (line.size() >= kUsual && std::memcmp(line.data() + 39, TossMark.data(), TossMark.size()) == 0) {
    const std::string_view head(line.data(), kUsual);
    f.tag = cutField(head, 12, kAreaTagWidth);
    f.count = numberBeforeBlankAt(head, 46, 6);
    return f;
  }
  f.tag = cutField(line, 12, kAreaTagWidth);
  int p;
  // "Toss:" is nearly always at column 40; look there before searching.
  if ((line.size() >= 44 && std::memcmp(line.data() + 39, TossMark.data(), TossMark.size()) == 0) ||
      findColumn(line, TossMark) != 0) {
    p = 40;
  } else {
    p = findColumn(line, ExtractMark);
  }
  f.count = numberBeforeBlankAt(line, p + 6, 6);
  return f;
}

struct DownlinkFields {
  std::string_view destination;  // at most 24 characters
  std::int32_t packetSize = 0;
};
[[gnu::always_inline]] inline DownlinkFields cutDownlinkLine(std::string_view line) {
  DownlinkFields f;
  const std::size_t paren = findByte(line.data(), 0, line.size(), '(');
  const int q = paren < line.size() ? static_cast<int>(paren) + 1 : 0;
  f.destination = firstChars(cutField(line, 20, q - 21), 24);
  f.packetSize = numberBeforeBlankAt(line, q + 1, 12);
  return f;
}

}  // namespace ts
