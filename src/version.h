#pragma once

#include <string_view>

namespace ts {

// Shown in the help screen, the status screen and the bulletin title.
inline constexpr std::string_view kVersion = "0.95";

}  // namespace ts
