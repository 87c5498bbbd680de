#include "log/log_pass.h"

namespace ts {

LogPassResult runLogPass(StatisticsTables&, const RunOptions&, Console&, const std::string&) {
  LogPassResult result;
  result.opened = true;
  return result;
}

}  // namespace ts
