#include "log/log_pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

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

struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The end of the whole lines of the log from start to size: just after the
// last CR that another byte follows, and after an LF right after that CR;
// start when there is none.
//
// A From line takes its packet's size from the line before it. When the
// last whole line would give a From line a size (a packet line whose From
// line the processor has not written yet), it is left for the next run
// too, which counts it with its From line: a cut between the two would
// lose the packet's bytes.
std::uint64_t wholeLinesEnd(FileOps& ops, int fd, std::uint64_t start, std::uint64_t size) {
  if (size < start + 2) return start;
  // The last byte cannot be such a CR: look at [start, size - 1).
  std::optional<std::uint64_t> cr;
  char next = 0;
  if (!lastCrIn(ops, fd, start, size - 1, cr) || !cr || readAll(ops, fd, &next, 1, static_cast<off_t>(*cr + 1)) != 0) {
    return start;
  }
  std::string line;
  std::uint64_t begin = start;
  if (!lineEndedBy(ops, fd, start, *cr, line, begin)) return start;
  if (cutFromLine({}, line).packetSize != 0) return begin;
  return *cr + (next == '\n' ? 2 : 1);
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
  PosixFileOps ops;
  {
    // The head of the log that an earlier run counted but could not remove.
    const auto skip = countedHeadToSkip(workDir, ops, reader.descriptor(), reader.identity());
    if (!skip) {
      result.openError = "the record of its counted head " + workPath(workDir, LogSkipName) + " cannot be read";
      return result;
    }
    reader.startAt(*skip);
  }
  result.opened = true;
  result.file = reader.identity();
  const std::uint64_t start = reader.startOffset();
  std::uint64_t size = fileSize(reader.descriptor());

  // A storing run reads whole lines only, and takes the checksum of what it
  // counts as it reads, so that the cut can tell whether the log still
  // holds those bytes.
  std::optional<HeadSample> sample;
  FileDescriptor kept;
  if (reading.wholeLinesOnly) {
    const std::uint64_t limit = wholeLinesEnd(ops, reader.descriptor(), start, size);
    sample.emplace(limit);
    settings.readLimit = limit;
    settings.sample = &*sample;
    reader.limitTo(limit, &*sample);
    size = limit;
    kept.fd = ::dup(reader.descriptor());
  }

  ErrorList errorList;
  errorList.create(workPath(workDir, ErrorListName));
  LogPassContext pass(tables, options, console, errorList);
  // A quiet pass shows nothing while it reads, so a long log can be read in
  // ranges side by side and booked after.
  const int threads = options.quiet ? passThreads(settings, start, size) : 0;
  if (threads <= 0 || !runSpreadPass(pass, reader.descriptor(), start, threads, settings, result)) {
    reader.readLines(
        [&pass](std::string_view line, std::string_view previous, int duplicateColumn) __attribute__((always_inline)) {
          processLine(pass, line, previous, duplicateColumn);
        });
    result.bytesRead = reader.bytesRead();
    result.endedAtCtrlZ = reader.endedAtCtrlZ();
    result.sizeAtEnd = reader.sizeAtEnd();
  }
  errorList.finish();
  console.textColor(LightGreen);

  result.counted = result.endedAtCtrlZ ? result.sizeAtEnd : result.bytesRead;
  if (sample) {
    // Up to a Ctrl-Z the pass read all of the whole lines; the bytes it did
    // not read (the head skipped, what follows a Ctrl-Z) are read now.
    const std::uint64_t limit = sample->length();
    if (result.endedAtCtrlZ || result.bytesRead >= limit) {
      result.counted = limit;
      if (kept.fd >= 0 && sample->fillFrom(ops, kept.fd, 0, start) &&
          sample->fillFrom(ops, kept.fd, std::min(result.bytesRead, limit), limit)) {
        result.countedSum = sample->value();
      }
    } else if (kept.fd >= 0) {
      // A read that failed ended the pass early.
      result.countedSum = rangeChecksum(ops, kept.fd, 0, result.counted);
    }
  }
  return result;
}

}  // namespace ts
