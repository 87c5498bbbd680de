#include "log/log_text.h"

#include <cstring>

namespace ts {

int findColumn(std::string_view line, std::string_view text) {
  if (text.empty() || text.size() > line.size()) return 0;
  // Search for the first character of the text that is not a blank (blanks
  // are everywhere in a log line), then compare the whole text around it.
  std::size_t anchor = 0;
  while (anchor + 1 < text.size() && text[anchor] == ' ') ++anchor;
  const char* const base = line.data();
  const std::size_t lastStart = line.size() - text.size();
  std::size_t at = anchor;  // index of the anchor character in the line
  while (at <= lastStart + anchor) {
    const void* hit = std::memchr(base + at, text[anchor], lastStart + anchor + 1 - at);
    if (!hit) return 0;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (std::memcmp(base + at - anchor, text.data(), text.size()) == 0) return static_cast<int>(at - anchor) + 1;
    ++at;
  }
  return 0;
}

int findDuplicateColumn(std::string_view line) {
  // Look for the "d" and the "t" seven places after it: both are rare in a
  // log line, so only few places need the full comparison.
  constexpr std::size_t n = DuplicateMark.size();
  if (line.size() < n) return 0;
  const char* const base = line.data();
  const std::size_t lastStart = line.size() - n;
  std::size_t from = 1;  // index of the "d"
  while (from <= lastStart + 1) {
    const void* d = std::memchr(base + from, 'd', lastStart + 2 - from);
    if (!d) return 0;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(d) - base);
    if (base[at + 7] == 't' && std::memcmp(base + at - 1, DuplicateMark.data(), n) == 0) {
      return static_cast<int>(at);  // the blank before the "d" is at index at-1, column at
    }
    from = at + 1;
  }
  return 0;
}

std::int32_t logNumberInFull(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  std::uint32_t value = 0;
  if (text[i] == '$') {
    ++i;
    if (i == text.size()) return 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else {
        return 0;
      }
      if (value > 0x0FFFFFFFu) return 0;  // a fifth hex byte
      value = value << 4 | digit;
    }
  } else {
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return 0;
      const std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint32_t>(c - '0');
      if (next > 0x7FFFFFFFu) return 0;
      value = static_cast<std::uint32_t>(next);
    }
  }
  // Hex values fill all 32 bits; the sign then applies to the two's
  // complement value, wrapping as the 32-bit arithmetic does.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

bool isDownlinkLine(std::string_view line) {
  // The first "ing ma" starts at column 7: none may start at columns 1..6.
  if (line.size() < 12 || line.substr(6, 6) != DownlinkMark) return false;
  for (std::size_t s = 0; s < 6; ++s) {
    if (line[s] == 'i' && line.substr(s, 6) == DownlinkMark) return false;
  }
  return true;
}

ErrorFields cutErrorLine(std::string_view line, std::string_view previousLine) {
  const int n = static_cast<int>(previousLine.size());
  return {cutField(line, 12, 5), cutField(previousLine, n - 2, 3)};
}

std::string_view cutDuplicateCount(std::string_view line, int k) {
  return firstChars(cutField(line, 4, k - 4), 6);
}

std::string_view cutStartTime(std::string_view line) { return cutField(line, 14, 20); }

FromFields cutFromLine(std::string_view line, std::string_view packetLine) {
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

DownlinkFields cutDownlinkLine(std::string_view line) {
  DownlinkFields f;
  const void* paren = line.empty() ? nullptr : std::memchr(line.data(), '(', line.size());
  const int q = paren ? static_cast<int>(static_cast<const char*>(paren) - line.data()) + 1 : 0;
  f.destination = firstChars(cutField(line, 20, q - 21), 24);
  f.packetSize = numberBeforeBlankAt(line, q + 1, 12);
  return f;
}

}  // namespace ts
