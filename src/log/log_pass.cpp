#include "log/log_pass.h"

#include "console/console_model.h"
#include "log/error_report.h"
#include "log/log_pass_context.h"
#include "log/log_reader.h"
#include "log/log_text.h"
#include "log/traffic.h"
#include "store/commit.h"
#include "store/history_files.h"

namespace ts {

namespace {

// Inlined into the reading loop: most lines are none of the six kinds or
// area lines, and a call for each would cost more than their tests.
[[gnu::always_inline]] inline void processLine(LogPassContext& pass, std::string_view line,
                                               std::string_view previousLine, int duplicateColumn) {
  // Each test looks at the first character before comparing its text.
  const char first = line.empty() ? '\0' : line[0];
  if (first == '*' && isErrorLine(line)) {
    const ErrorFields f = cutErrorLine(line, previousLine);
    reportErrorLine(pass, f.code, f.conference);
  }
  if (duplicateColumn != 0) reportDuplicateLine(pass, cutDuplicateCount(line, duplicateColumn));
  if (first == 'S' && isStartTimeLine(line)) writeRunHeading(pass, cutStartTime(line));
  if (first == '!' && isFromLine(line)) {
    pass.lastErrorConference.assign("000");
    const FromFields f = cutFromLine(line, previousLine);
    pass.packet.packetName.assign(f.packetName);
    pass.packet.fromAddress.assign(f.sender);
    pass.packet.toAddress.assign(f.recipient);
    bookInboundPacket(pass, f.sender, f.recipient, f.packetSize);
  }
  if (first == '#' && isConfLine(line)) {
    const ConfFields f = cutConfLine(line);
    bookAreaCount(pass, f.tag, f.tossed());
  }
  if (line.size() >= 12 && line[6] == 'i' && isDownlinkLine(line)) {
    const DownlinkFields f = cutDownlinkLine(line);
    bookOutboundPacket(pass, f.destination, f.packetSize);
  }
}

}  // namespace

void processLogLine(LogPassContext& pass, std::string_view line, std::string_view previousLine) {
  processLine(pass, line, previousLine, findDuplicateColumn(line));
}

void processLogLine(LogPassContext& pass, std::string_view line, std::string_view previousLine,
                    int duplicateColumn) {
  processLine(pass, line, previousLine, duplicateColumn);
}

LogPassResult runLogPass(StatisticsTables& tables, const RunOptions& options, Console& console,
                         const std::string& workDir, const ReadSettings& reading) {
  LogPassResult result;
  LogReader reader(reading);
  if (!reader.open(options.logFilePath, result.openError)) return result;
  result.opened = true;
  result.file = reader.identity();
  {
    // The head of the log that an earlier run counted but could not remove.
    PosixFileOps ops;
    reader.startAt(countedHeadToSkip(workDir, ops, reader.descriptor(), result.file));
  }

  ErrorList errorList;
  errorList.create(workPath(workDir, ErrorListName));
  LogPassContext pass(tables, options, console, errorList);
  reader.readLines(
      [&pass](std::string_view line, std::string_view previous, int duplicateColumn) __attribute__((always_inline)) {
        processLine(pass, line, previous, duplicateColumn);
      });

  result.bytesRead = reader.bytesRead();
  result.endedAtCtrlZ = reader.endedAtCtrlZ();
  result.sizeAtEnd = reader.sizeAtEnd();
  errorList.finish();
  console.textColor(LightGreen);
  return result;
}

}  // namespace ts
