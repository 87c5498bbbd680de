#include "reports/summary.h"

namespace ts {

void showSummary(Console&, RunOptions& options, const Clock&, StatisticsTables&) { options.quiet = false; }

}  // namespace ts
