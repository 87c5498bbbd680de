// The one pass over WM.LOG: line recognition, traffic bookings, the error
// and duplicate list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "run/run_options.h"
#include "store/commit.h"
#include "store/statistics_tables.h"

namespace ts {

// Which file an open descriptor is: device, inode and, where the file
// system keeps it, the time of birth (an inode number alone may be reused
// by a file created after the first was deleted). The commit knows the log
// by the same identity.
using FileIdentity = LogIdentity;
// The identity of the file open on fd; nothing is known when it fails.
inline bool identifyFile(int fd, FileIdentity& identity) { return identifyLog(fd, identity); }

// How far the pass read, so that emptying the log removes only that.
struct LogPassResult {
  bool opened = false;
  std::string openError;            // why the log could not be opened
  std::uint64_t bytesRead = 0;      // bytes of the log the pass consumed
  bool endedAtCtrlZ = false;        // the pass stopped at a Ctrl-Z
  std::uint64_t sizeAtEnd = 0;      // the log's size when the pass stopped
  // What a storing run may remove: the whole lines counted (up to a Ctrl-Z,
  // the whole lines before the end), and their checksum as the pass read
  // them (none when they could not all be read).
  std::uint64_t counted = 0;
  std::optional<std::uint64_t> countedSum;
  // The file that was read, so that emptying never touches another one.
  FileIdentity file;
};

inline constexpr std::string_view ErrorListName = "ZRTERROR.LST";

// How the log is read. The defaults are for real runs; tests and the fuzz
// target pick the scanner and small chunks to reach every path.
enum class LineScanner { Fastest, Portable };
struct ReadSettings {
  LineScanner scanner = LineScanner::Fastest;
  std::size_t chunkSize = 0;  // bytes per read, a multiple of 64; 0: the reader's own
  bool readAhead = true;      // a reader thread reads the next chunks of a long log
  // A long log read quietly is spread over this many threads; 0: one per
  // processor the run may use, up to a few; 1: read line after line.
  int threads = 0;
  // Bytes per range of a spread pass (the threads take the ranges in turn,
  // the last one reads on to the end); 0: a few ranges per thread, even.
  std::uint64_t rangeBytes = 0;
  // Entries a thread of a spread pass gathers per table before it hands
  // them over; 0: the pass's own.
  std::size_t partEntries = 0;
  // A storing run reads whole lines only: up to the last CR followed by
  // another byte (and an LF right after it). The rest, a line the mail
  // processor may still be writing, is left for the next run.
  bool wholeLinesOnly = false;
  // Set by the pass itself: no byte at or beyond this file offset is read,
  // and every piece read is given to the sample.
  std::uint64_t readLimit = ~std::uint64_t{0};
  HeadSample* sample = nullptr;
};

LogPassResult runLogPass(StatisticsTables& tables, const RunOptions& options, Console& console,
                         const std::string& workDir, const ReadSettings& reading = {});

struct LogPassContext;
// The six tests on one line, in their order, with all their effects.
void processLogLine(LogPassContext& pass, std::string_view line, std::string_view previousLine);
// The same with the column of the line's first " duplicat" already found.
void processLogLine(LogPassContext& pass, std::string_view line, std::string_view previousLine,
                    int duplicateColumn);

}  // namespace ts
