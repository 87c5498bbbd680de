#include "driver/empty_log.h"

namespace ts {

void emptyLog(const RunOptions& options, const LogPassResult&) {
  if (options.keepLog) return;
}

}  // namespace ts
