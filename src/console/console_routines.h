// Bell, row writer, key wait, cursor query and the one-line editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace ts {

// True for the character codes the line editor takes as text.
bool inEditCharSet(std::uint8_t code);

void beep(Console& console);
void writeRowLine(Console& console, std::string_view text, int row);
void waitForKey(Console& console);
void getCursor(const Console& console, int& column, int& row);
// A one-row editor from the cursor, ended by Enter; trailing blanks dropped.
std::string editLine(Console& console);

}  // namespace ts
