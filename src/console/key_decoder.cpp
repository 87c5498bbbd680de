#include "console/key_decoder.h"

#include "console/cp437.h"

namespace ts {
namespace {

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
constexpr Key kEscape{27, keys::kEscapeScan};
constexpr Key kUnknown{0, 0xFF};

}  // namespace

bool StreamKeyboard::skipLineFeedAfterReturn(bool wait) {
  if (wait) source_.waitReady();
  if (!source_.ready()) return false;
  if (lastWasReturn_) {
    if (source_.peek(0) == '\n') {
      source_.get();
      lastWasReturn_ = false;
      return skipLineFeedAfterReturn(wait);
    }
  }
  return true;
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
  const bool wasReturn = lastWasReturn_;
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
      (void)wasReturn;
      return keys::kEnter;
    case 0x1B:
      return decodeEscape();
    case 0x7F:
    case 0x08:
      return Key{8, keys::kBackspaceScan};
    case '\t':
      return Key{9, keys::kTabScan};
    default:
      break;
  }
  if (b >= 0x80) return decodeUtf8(b);
  return Key{static_cast<std::uint8_t>(b), 0};
}

Key StreamKeyboard::decodeEscape() {
  const int introducer = source_.peek(kEscapeWaitMs);
  if (introducer != '[' && introducer != 'O') return kEscape;
  source_.get();
  // Parameter bytes, then the final byte.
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
  if (introducer == 'O') {
    switch (final) {
      case 'D': return kLeft;
      case 'C': return kRight;
      case 'A': return kUp;
      case 'B': return kDown;
      case 'H': return kHome;
      case 'F': return kEnd;
      case 'P': return Key{0, 0x3B};
      case 'Q': return Key{0, 0x3C};
      case 'R': return Key{0, 0x3D};
      case 'S': return Key{0, 0x3E};
      default: return kUnknown;
    }
  }
  switch (final) {
    case 'D': return kLeft;
    case 'C': return kRight;
    case 'A': return kUp;
    case 'B': return kDown;
    case 'H': return kHome;
    case 'F': return kEnd;
    case '~':
      if (params == "2") return kInsert;
      if (params == "3") return kDelete;
      if (params == "1" || params == "7") return kHome;
      if (params == "4" || params == "8") return kEnd;
      if (params == "5") return kPageUp;
      if (params == "6") return kPageDown;
      return kUnknown;
    default:
      return kUnknown;
  }
}

Key StreamKeyboard::decodeUtf8(int lead) {
  int extra = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return kUnknown;  // a stray continuation byte or an invalid lead
  }
  for (int i = 0; i < extra; ++i) {
    const int c = source_.peek(kEscapeWaitMs);
    if (c < 0 || (c & 0xC0) != 0x80) return kUnknown;
    source_.get();
    cp = (cp << 6) | static_cast<char32_t>(c & 0x3F);
  }
  if (auto code = unicodeToCp437(cp)) return Key{*code, 0};
  return kUnknown;
}

}  // namespace ts
