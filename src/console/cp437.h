// Code page 437: the single-byte character set of the screen and the bulletins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ts {

// The Unicode code point shown for a code page 437 byte (0x00 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte for a code point, if it has one.
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t cp);

// A code page 437 byte string as UTF-8 text.
std::string cp437ToUtf8(std::string_view bytes);

// UTF-8 text from outside the program (a path) as code page 437 bytes for
// the screen: one byte per character, its glyph where code page 437 has one,
// else "?". A control code and a byte that is not UTF-8 become "?" as well.
std::string utf8ToCp437(std::string_view text);

}  // namespace ts
