#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

// A number in decimal, right-aligned in the width (width 0: just its
// digits), written in full when it needs more room; negative numbers carry a
// leading "-". The one number format of the screens and the bulletins.
std::string numberInWidth(std::int64_t value, int width);

// A figure of the month table, right-aligned in the width and never cut:
// while it is wider than the width it is divided by 1000 (cut toward zero)
// and followed by the next unit letter ("kMG" for counts, "MG" for figures
// already in kBytes). With withSign a positive figure carries a "+".
std::string tableFigure(std::int64_t value, int width, std::string_view unitLetters, bool withSign = false);

}  // namespace ts
