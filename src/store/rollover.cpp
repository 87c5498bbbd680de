#include "store/rollover.h"

namespace ts {

void rollOverMonth(StatisticsTables&, RunOptions&, const FileDates&, const std::string&) {}

}  // namespace ts
