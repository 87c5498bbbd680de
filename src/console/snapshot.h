#pragma once

#include <string>

#include "console/console_model.h"

namespace ts {

// The screen as UTF-8 text: rows 1 to 25, each without its trailing blanks,
// trailing empty rows left out, then one empty line.
std::string screenSnapshot(const ConsoleModel& model);

}  // namespace ts
