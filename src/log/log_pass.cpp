#include "log/log_pass.h"

#include <sys/stat.h>

#include "console/console_model.h"
#include "log/error_report.h"
#include "log/log_pass_context.h"
#include "log/log_reader.h"
#include "log/log_text.h"
#include "log/parallel_pass.h"
#include "log/recognize_line.h"
#include "log/traffic.h"
#include "store/commit.h"
#include "store/log_cut.h"
#include "store/history_files.h"

namespace ts {

namespace {

// The pass's own effects of each kind of line. Inlined into the reading
// loop: most lines are none of the six kinds or area lines, and a call for
// each would cost more than their tests.
struct PassEffects {
  LogPassContext& pass;
  void errorLine(const ErrorFields& f) { reportErrorLine(pass, f.code, f.conference); }
  void duplicateLine(std::string_view count) { reportDuplicateLine(pass, count); }
  void startTimeLine(std::string_view stamp) { writeRunHeading(pass, stamp); }
  void fromLine(const FromFields& f) {
    pass.lastErrorConference.assign("000");
    pass.packet.packetName.assign(f.packetName);
    pass.packet.fromAddress.assign(f.sender);
    pass.packet.toAddress.assign(f.recipient);
    bookInboundPacket(pass, f.sender, f.recipient, f.packetSize);
  }
  [[gnu::always_inline]] void confLine(const ConfFields& f) { bookAreaCount(pass, f.tag, f.tossed()); }
  void downlinkLine(const DownlinkFields& f) { bookOutboundPacket(pass, f.destination, f.packetSize); }
};

[[gnu::always_inline]] inline void processLine(LogPassContext& pass, std::string_view line,
                                               std::string_view previousLine, int duplicateColumn) {
  PassEffects effects{pass};
  recognizeLine(effects, line, previousLine, duplicateColumn);
}

std::uint64_t fileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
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
  // On one processor a reader thread would only take turns with this one.
  ReadSettings settings = reading;
  if (settings.readAhead && settings.threads == 0 && processorsToUse() == 1) settings.readAhead = false;
  LogReader reader(settings);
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
  // A quiet pass shows nothing while it reads, so a long log can be read in
  // ranges side by side and booked after.
  const int threads = options.quiet ? passThreads(reading, reader.startOffset(), fileSize(reader.descriptor())) : 0;
  if (threads > 0 && runSpreadPass(pass, reader.descriptor(), reader.startOffset(), threads, reading, result)) {
    errorList.finish();
    console.textColor(LightGreen);
    return result;
  }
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
