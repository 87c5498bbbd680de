// Bell, row writer, key wait, cursor query and the one-line editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace ts {

// True for the codes of the editor's character set. The editor takes code 21
// (the section sign) as text as well, by a test of its own.
bool inEditCharSet(std::uint8_t code);

// Rings the bell: the bell character written as ordinary output.
void beep(Console& console);
// Clears the given row of the current window and writes the text there (cut to 80).
void writeRowLine(Console& console, std::string_view text, int row);
// Shows "Press key to continue ..." on row 25 and waits until a key is
// waiting; the key stays unread.
void waitForKey(Console& console);
// The cursor position in the current window, from 1.
void getCursor(const Console& console, int& column, int& row);
// A one-row editor from the cursor, ended by Enter; trailing blanks dropped.
std::string editLine(Console& console);

}  // namespace ts
