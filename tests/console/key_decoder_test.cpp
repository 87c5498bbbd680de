/*
 * Feeds byte strings to the stream keyboard and checks the PC keys it returns, each a character
 * code paired with a scan code. The table reads until the end of input and also requires that the
 * bytes are used up, which catches a sequence cut short or read too far. The tests after it cover
 * what a key list cannot show: reads past the end, looking without taking, and the line feed of a
 * CR LF pair.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ts {

// Declared in the namespace of Key so that GoogleTest's lookup finds it. The codes are converted
// to int because a stream would print 8-bit values as characters.
void PrintTo(const Key& key, std::ostream* os) {
  *os << "Key{" << int(key.charCode) << ", 0x" << std::hex << int(key.scanCode) << std::dec << "}";
}

namespace {

// Enter carries both codes, while cursor and editing keys have character code 0 and are told apart
// by scan code.
constexpr Key kEnter{13, 0x1C};
constexpr Key kLeft{0, 0x4B};
constexpr Key kRight{0, 0x4D};
constexpr Key kInsert{0, 0x52};
constexpr Key kDelete{0, 0x53};
constexpr Key kBackspace{8, 0x0E};
constexpr Key kTab{9, 0x0F};
constexpr Key kEscape{27, 0x01};
// Stands for input that matches no key, such as an unknown escape sequence or a character outside
// the code page; it still counts as one key read.
constexpr Key kNoPcKey{0, 0xFF};

// Printable characters come with scan code 0, unlike control letters, where byte 1 gives scan code
// 0x1E.
Key ch(std::uint8_t code) { return Key{code, 0}; }

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;  // the keys before the end of input
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTable, DecodesTheBytesIntoPcKeys) {
  const DecodeCase& c = GetParam();
  MemoryByteSource source(c.bytes);
  StreamKeyboard keyboard(source);
  // Reads past the end return Enter for ever, so the loop asks atEnd() first; the limit of 50 keys
  // stops it should the end never be reported.
  std::vector<Key> got;
  while (!keyboard.atEnd() && got.size() < 50) got.push_back(keyboard.readKey());
  EXPECT_EQ(got, c.keys);
  EXPECT_EQ(source.consumed(), c.bytes.size());
}

// A broken sequence gives one key and must not swallow its successor: 0xC3 followed by "A" yields
// the no-key value and then "A". Modifiers matter too: "1;5D" is scan code 0x73, while "1;2D"
// stays a plain Left.
INSTANTIATE_TEST_SUITE_P(
    Bytes, KeyDecoderTable,
    ::testing::Values(
        DecodeCase{"PrintableAscii", "aZ /", {ch('a'), ch('Z'), ch(' '), ch('/')}},
        DecodeCase{"CarriageReturn", "\r", {kEnter}},
        DecodeCase{"LineFeed", "\n", {kEnter}},
        DecodeCase{"CrLfIsOneEnter", "a\r\nb", {ch('a'), kEnter, ch('b')}},
        DecodeCase{"TwoCrAreTwoEnters", "\r\r", {kEnter, kEnter}},
        DecodeCase{"LfCrIsTwoEnters", "\n\r", {kEnter, kEnter}},
        DecodeCase{"CrLfLf", "\r\n\n", {kEnter, kEnter}},
        DecodeCase{"CursorAndEditingKeys", "\x1b[D\x1b[C\x1b[2~\x1b[3~", {kLeft, kRight, kInsert, kDelete}},
        DecodeCase{"ApplicationCursorKeys", "\x1bOD\x1bOC", {kLeft, kRight}},
        DecodeCase{"HomeEndPages", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[5~\x1b[6~",
                   {Key{0, 0x47}, Key{0, 0x4F}, Key{0, 0x47}, Key{0, 0x4F}, Key{0, 0x49}, Key{0, 0x51}}},
        DecodeCase{"UpDown", "\x1b[A\x1b[B", {Key{0, 0x48}, Key{0, 0x50}}},
        DecodeCase{"FunctionKeys", "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~\x1b[[A",
                   {Key{0, 0x3B}, Key{0, 0x3E}, Key{0, 0x3F}, Key{0, 0x44}, Key{0, 0x86}, Key{0, 0x3B}}},
        DecodeCase{"CtrlArrowsAreNotPlainArrows", "\x1b[1;5D\x1b[1;5C", {Key{0, 0x73}, Key{0, 0x74}}},
        DecodeCase{"ShiftArrowIsAnArrow", "\x1b[1;2D", {kLeft}},
        DecodeCase{"UnknownSequence", "\x1b[99~x", {kNoPcKey, ch('x')}},
        DecodeCase{"LoneEscapeAtTheEnd", "\x1b", {kEscape}},
        DecodeCase{"EscapeBeforeALetter", "\x1bx", {kEscape, ch('x')}},
        DecodeCase{"BackspaceBothForms", "\x7f\x08", {kBackspace, kBackspace}},
        DecodeCase{"Tab", "\t", {kTab}},
        DecodeCase{"ControlLetterGetsItsLetterKey", "\x01\x03\x1a", {Key{1, 0x1E}, Key{3, 0x2E}, Key{26, 0x2C}}},
        DecodeCase{"GermanLetters", "\xc3\xa4\xc3\x9f\xc3\x9c", {ch(132), ch(225), ch(154)}},
        DecodeCase{"SectionSignIsCode21", "\xc2\xa7", {ch(21)}},
        DecodeCase{"BoxDrawing", "\xe2\x95\x90", {ch(0xCD)}},
        DecodeCase{"NoCodePageCode", "\xe2\x82\xac", {kNoPcKey}},
        DecodeCase{"FourByteCharacter", "\xf0\x9f\x98\x80", {kNoPcKey}},
        DecodeCase{"StrayContinuationByte", "\x80" "a", {kNoPcKey, ch('a')}},
        DecodeCase{"BrokenSequenceKeepsTheNextByte", "\xc3" "A", {kNoPcKey, ch('A')}},
        DecodeCase{"TruncatedAtTheEnd", "\xe2\x95", {kNoPcKey}},
        DecodeCase{"OverlongSlashIsNoSlash", "\xc0\xaf", {kNoPcKey}},
        DecodeCase{"SurrogateIsNoCharacter", "\xed\xa0\x80", {kNoPcKey}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(StreamKeyboard, AtTheEndOfInputEveryReadIsEnter) {
  MemoryByteSource source("a");
  StreamKeyboard keyboard(source);
  EXPECT_EQ(keyboard.readKey(), ch('a'));
  // The end of input counts as a pressed key, so neither this poll nor the wait below can block.
  EXPECT_TRUE(keyboard.keyPressed());
  keyboard.waitForKeyAvailable();
  EXPECT_EQ(keyboard.readKey(), kEnter);
  EXPECT_EQ(keyboard.readKey(), kEnter);
  EXPECT_TRUE(keyboard.atEnd());
  EXPECT_TRUE(keyboard.keyPressed());
}

TEST(StreamKeyboard, KeyPressedTakesNothing) {
  MemoryByteSource source("\x1b[D");
  StreamKeyboard keyboard(source);
  EXPECT_TRUE(keyboard.keyPressed());
  EXPECT_TRUE(keyboard.keyPressed());
  // Two polls have seen the Left sequence, yet its three bytes are still unread and decode as one
  // key afterwards.
  EXPECT_EQ(source.consumed(), 0u);
  EXPECT_EQ(keyboard.readKey(), kLeft);
}

TEST(StreamKeyboard, TheLineFeedOfACrLfIsNoKeyOfItsOwn) {
  MemoryByteSource source("\r\n");
  StreamKeyboard keyboard(source);
  EXPECT_EQ(keyboard.readKey(), kEnter);
  // The end must be visible right after the single Enter; otherwise a loop over atEnd() would read
  // one more Enter that nobody typed.
  EXPECT_TRUE(keyboard.atEnd());
}

}  // namespace
}  // namespace ts
