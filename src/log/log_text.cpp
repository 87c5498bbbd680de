#include "log/log_text.h"

#include <cstring>

namespace ts {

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

ErrorFields cutErrorLine(std::string_view line, std::string_view previousLine) {
  const int n = static_cast<int>(previousLine.size());
  return {cutField(line, 12, 5), cutField(previousLine, n - 2, 3)};
}

std::string_view cutDuplicateCount(std::string_view line, int k) {
  return firstChars(cutField(line, 4, k - 4), 6);
}

std::string_view cutStartTime(std::string_view line) { return cutField(line, 14, 20); }

}  // namespace ts
