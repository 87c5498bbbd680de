#pragma once

#include "console/console.h"
#include "console/platform.h"
#include "run/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

// Fills the month table and the left panel with the figures, waits for a key.
void showSummary(Console& console, RunOptions& options, const Clock& clock, StatisticsTables& tables);

}  // namespace ts
