#include "console/key_decoder.h"

#include "console/cp437.h"

namespace ts {
namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take.
constexpr int kEscapeWaitMs = 50;

constexpr Key kLeft{0, keys::kLeftScan};
constexpr Key kRight{0, keys::kRightScan};
constexpr Key kInsert{0, keys::kInsertScan};
constexpr Key kDelete{0, keys::kDeleteScan};
constexpr Key kUp{0, 0x48};
constexpr Key kDown{0, 0x50};
constexpr Key kHome{0, 0x47};
constexpr Key kEnd{0, 0x4F};
constexpr Key kPageUp{0, 0x49};
constexpr Key kPageDown{0, 0x51};
constexpr Key kCtrlLeft{0, 0x73};
constexpr Key kCtrlRight{0, 0x74};
constexpr Key kEscape{27, keys::kEscapeScan};
constexpr Key kBackspace{8, keys::kBackspaceScan};
constexpr Key kTab{9, keys::kTabScan};
// A key without a PC counterpart (an unknown sequence, a character that
// code page 437 lacks, broken UTF-8).
constexpr Key kUnknown{0, 0xFF};

// Function keys F1 to F12.
constexpr std::uint8_t kFunctionScan[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                            0x41, 0x42, 0x43, 0x44, 0x85, 0x86};

// The PC scan code of the key that gives a control code with Ctrl held:
// Ctrl-@ .. Ctrl-_ (codes 0 to 31; Ctrl-letter gives its letter's key).
constexpr std::uint8_t kControlScan[32] = {
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
};

Key functionKey(int number) { return Key{0, kFunctionScan[number - 1]}; }

// The key of a "CSI number ~" sequence.
Key tildeKey(const std::string& number) {
  if (number == "2") return kInsert;
  if (number == "3") return kDelete;
  if (number == "1" || number == "7") return kHome;
  if (number == "4" || number == "8") return kEnd;
  if (number == "5") return kPageUp;
  if (number == "6") return kPageDown;
  static constexpr struct {
    const char* number;
    int function;
  } kFunctions[] = {{"11", 1}, {"12", 2}, {"13", 3}, {"14", 4}, {"15", 5},  {"17", 6},
                    {"18", 7}, {"19", 8}, {"20", 9}, {"21", 10}, {"23", 11}, {"24", 12}};
  for (const auto& f : kFunctions) {
    if (number == f.number) return functionKey(f.function);
  }
  return kUnknown;
}

// The key of a sequence ending in a letter (ESC [ or ESC O); ctrl is true
// when the sequence carried the Ctrl modifier.
Key letterKey(int final, bool ctrl) {
  switch (final) {
    case 'D': return ctrl ? kCtrlLeft : kLeft;
    case 'C': return ctrl ? kCtrlRight : kRight;
    case 'A': return kUp;
    case 'B': return kDown;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return functionKey(1);
    case 'Q': return functionKey(2);
    case 'R': return functionKey(3);
    case 'S': return functionKey(4);
    default: return kUnknown;
  }
}

}  // namespace

bool StreamKeyboard::skipLineFeedAfterReturn(bool wait) {
  for (;;) {
    if (wait) source_.waitReady();
    if (!source_.ready()) return false;
    if (!lastWasReturn_ || source_.peek(0) != '\n') return true;
    source_.get();
    lastWasReturn_ = false;
  }
}

bool StreamKeyboard::keyPressed() {
  if (ended_) return true;
  return skipLineFeedAfterReturn(false);
}

void StreamKeyboard::waitForKeyAvailable() {
  if (!ended_) skipLineFeedAfterReturn(true);
}

bool StreamKeyboard::atEnd() {
  if (ended_) return true;
  skipLineFeedAfterReturn(true);
  if (source_.peek(0) < 0) ended_ = true;
  return ended_;
}

Key StreamKeyboard::readKey() {
  if (ended_) return keys::kEnter;
  skipLineFeedAfterReturn(true);
  const int b = source_.get();
  lastWasReturn_ = false;
  if (b < 0) {
    ended_ = true;
    return keys::kEnter;
  }
  switch (b) {
    case '\r':
      lastWasReturn_ = true;
      return keys::kEnter;
    case '\n':
      return keys::kEnter;
    case 0x1B:
      return decodeEscape();
    case 0x7F:
    case 0x08:
      return kBackspace;
    case '\t':
      return kTab;
    default:
      break;
  }
  if (b < 0x20) return Key{static_cast<std::uint8_t>(b), kControlScan[b]};
  if (b >= 0x80) return decodeUtf8(b);
  return Key{static_cast<std::uint8_t>(b), 0};
}

Key StreamKeyboard::decodeEscape() {
  const int introducer = source_.peek(kEscapeWaitMs);
  if (introducer != '[' && introducer != 'O') return kEscape;
  source_.get();
  // Parameter and intermediate bytes, then the final byte.
  std::string params;
  int final = -1;
  for (int i = 0; i < 16; ++i) {
    const int c = source_.peek(kEscapeWaitMs);
    if (c < 0) break;
    source_.get();
    if (c >= 0x40 && c <= 0x7E) {
      final = c;
      break;
    }
    params += static_cast<char>(c);
  }
  // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
  if (introducer == '[' && final == '[' && params.empty()) {
    const int c = source_.peek(kEscapeWaitMs);
    if (c >= 'A' && c <= 'E') {
      source_.get();
      return functionKey(c - 'A' + 1);
    }
    return kUnknown;
  }
  // A modifier follows a ";": 1 plus 1 for Shift, 2 for Alt, 4 for Ctrl
  // (1;5D is Ctrl-Left).
  std::string number = params;
  bool ctrl = false;
  if (const auto semicolon = params.find(';'); semicolon != std::string::npos) {
    number = params.substr(0, semicolon);
    const std::string modifier = params.substr(semicolon + 1);
    if (!modifier.empty() && modifier.find_first_not_of("0123456789") == std::string::npos &&
        modifier.size() < 4) {
      ctrl = ((std::stoi(modifier) - 1) & 4) != 0;
    }
  }
  if (final == '~' && introducer == '[') return tildeKey(number);
  return letterKey(final, ctrl);
}

Key StreamKeyboard::decodeUtf8(int lead) {
  int extra = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
    least = 0x10000;
  } else {
    return kUnknown;  // a stray continuation byte or an invalid lead
  }
  for (int i = 0; i < extra; ++i) {
    // A byte that does not continue the character is left for the next key.
    const int c = source_.peek(kEscapeWaitMs);
    if (c < 0 || (c & 0xC0) != 0x80) return kUnknown;
    source_.get();
    cp = (cp << 6) | static_cast<char32_t>(c & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are not characters.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kUnknown;
  // A typed glyph such as "§" arrives as its code (21), like any character.
  if (auto code = unicodeToCp437(cp)) return Key{*code, 0};
  return kUnknown;
}

}  // namespace ts
