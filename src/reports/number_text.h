#pragma once

#include <cstdint>
#include <string>

namespace ts {

// A number in decimal, right-aligned in the width (width 0: just its
// digits), written in full when it needs more room; negative numbers carry a
// leading "-". The one number format of the screens and the bulletins.
std::string numberInWidth(std::int64_t value, int width);

}  // namespace ts
