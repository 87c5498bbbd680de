// src/reports holds what a run shows and writes: this status screen, the summary, the bulletin files and the exports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/platform.h"
#include "run/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

// Takes the run date and draws the status screen, or the quiet banner.
// Leaves the progress pane as the current window. The month rows' year
// labels go by labelMonth, the month in progress, once it is known, and by
// the run date before.
void drawStatusScreen(Console& console, const RunOptions& options, const Clock& clock, RunDate& runDate,
                      std::optional<YearMonth> labelMonth = std::nullopt);

// The two-digit year label of a month row: 1994 gives "94", 2000 "00".
std::string yearLabel(int year);

// Moves the cursor in the current window and writes the text there.
void writeAt(Console& console, int column, int row, std::string_view text);

}  // namespace ts
