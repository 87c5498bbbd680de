#pragma once

#include <string>

#include "store/statistics_tables.h"

namespace ts {

// Writes the five ZRTSTAT1.* bulletins into the working directory.
void writeBulletins(const StatisticsTables& tables, const std::string& workDir);

}  // namespace ts
