/*
 * Checks the conversion from UTF-8 to code page 437 on fixed cases, where characters without a
 * code and broken sequences become "?", and then by a round trip of bytes from 0x20 up.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace ts {
namespace {

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::string cp437;
};

TEST(Utf8ToCp437, OneByteForEachCharacter) {
  // Some literals are split after a \x escape because the escape takes in each hex digit that
  // follows: "\x80b" would be one oversized value, not two bytes.
  const Utf8Case cases[] = {
      {"plain ASCII", "/srv/bbs/WM.LOG", "/srv/bbs/WM.LOG"},
      {"German letters", "\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df", "\x84\x94\x81\x8e\x99\x9a\xe1"},
      {"box drawing and symbols", "\u2550\u2591\u00a7\u263a\u2302", "\xcd\xb0\x15\x01\x7f"},
      {"no glyph: one ? per character", "a\u20acb\u6f22c\U0001F600d", "a?b?c?d"},
      {"control codes", "a\x07" "b\x1b" "c\x7f", "a?b?c?"},
      {"a lone continuation byte", "a\x80" "b", "a?b"},
      {"a cut sequence", "a\xc3", "a?"},
      {"a cut sequence before ASCII", "a\xe2\x95" "b", "a?b"},
      {"an overlong form of /", "a\xc0\xaf" "b", "a?b"},
      {"a surrogate", "a\xed\xa0\x80" "b", "a?b"},
      {"bytes that never start UTF-8", "\xff\xfe", "??"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.what;
}

TEST(Utf8ToCp437, EveryGlyphComesBackAsItsByte) {
  for (int b = 0x20; b < 256; ++b) {
    // This byte has a glyph, but the control code U+007F becomes "?".
    if (b == 0x7F) continue;  // the house glyph; its code is tested above
    std::string utf8;
    appendUtf8(utf8, cp437ToUnicode(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(utf8ToCp437(utf8), std::string(1, static_cast<char>(b))) << "byte " << b;
  }
}

}  // namespace
}  // namespace ts
