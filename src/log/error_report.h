// The error and duplicate report: lines of ZRTERROR.LST (with -E) and the
// alerts in the progress pane (without -Q).
#pragma once

#include <string_view>

#include "log/log_pass_context.h"

namespace ts {

void reportErrorLine(LogPassContext& pass, std::string_view errorCode, std::string_view conference);
void reportDuplicateLine(LogPassContext& pass, std::string_view countText);
void writeRunHeading(LogPassContext& pass, std::string_view timeStamp);

// The advice for an error code, empty when there is none.
std::string_view adviceFor(std::string_view errorCode);

}  // namespace ts
