// src/reports holds what a run shows and writes: this status screen, the summary and the bulletin files.
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/platform.h"
#include "run/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

// Takes the run date and draws the status screen, or the quiet banner.
// Leaves the progress pane as the current window.
void drawStatusScreen(Console& console, const RunOptions& options, const Clock& clock, RunDate& runDate);

// Moves the cursor in the current window and writes the text there.
void writeAt(Console& console, int column, int row, std::string_view text);

}  // namespace ts
