#include "reports/bulletins.h"

namespace ts {

void writeBulletins(const StatisticsTables&, const std::string&) {}

}  // namespace ts
