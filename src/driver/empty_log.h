#pragma once

#include "run/run_options.h"
#include "log/log_pass.h"

namespace ts {

// Removes from the log what the pass read, keeping what was appended since.
void emptyLog(const RunOptions& options, const LogPassResult& pass);

}  // namespace ts
