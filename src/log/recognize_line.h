// The six tests on one log line, in their order, handing the fields of each
// kind found to a sink: the pass itself, or a part of the pass that gathers
// the counts of a range of the log for later.
#pragma once

#include <string_view>

#include "log/log_text.h"

namespace ts {

// Sink: errorLine(ErrorFields), duplicateLine(count text),
// startTimeLine(time stamp), fromLine(FromFields), confLine(ConfFields),
// downlinkLine(DownlinkFields).
template <typename Sink>
[[gnu::always_inline]] inline void recognizeLine(Sink& sink, std::string_view line, std::string_view previousLine,
                                                 int duplicateColumn) {
  // Each test looks at the first character before comparing its text.
  const char first = line.empty() ? '\0' : line[0];
  if (first == '*' && isErrorLine(line)) sink.errorLine(cutErrorLine(line, previousLine));
  if (duplicateColumn != 0) sink.duplicateLine(cutDuplicateCount(line, duplicateColumn));
  if (first == 'S' && isStartTimeLine(line)) sink.startTimeLine(cutStartTime(line));
  if (first == '!' && isFromLine(line)) sink.fromLine(cutFromLine(line, previousLine));
  if (first == '#' && isConfLine(line)) sink.confLine(cutConfLine(line));
  if (line.size() >= 12 && line[6] == 'i' && isDownlinkLine(line)) sink.downlinkLine(cutDownlinkLine(line));
}

}  // namespace ts
