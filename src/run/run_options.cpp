#include "run/run_options.h"

namespace ts {

void forceTestRun(RunOptions& options) {
  options.processLog = true;
  options.keepLog = true;
  options.displayStatus = true;
  options.resetHistory = false;
}

}  // namespace ts
