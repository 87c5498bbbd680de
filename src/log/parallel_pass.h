// The quiet log pass spread over several processors. The log is shared out
// in one contiguous range per thread; each thread finds the first line that
// starts in its range by the reader's line rules, reads its lines and
// gathers per key the sum of its bookings in the order the keys first
// appear, and the few lines whose effects depend on the lines before them
// (errors, duplicates, run headings, packets) as events. When what it holds
// reaches a bound it hands that part over and goes on, so memory stays
// bounded however many keys a log has. The calling thread reads the first
// range itself and then books the parts of the others in the order of the
// log: every key finds its slot as it would on its first line, and the sums
// wrap as the single bookings do, so the tables, the error list and what is
// reported of the reading are byte for byte those of the pass that reads
// line after line. The threads meet only where a part is handed over: once
// per range for the usual logs.
//
// On one processor the same pass runs on the calling thread alone: reading
// without a read-ahead thread and gathering sums costs less there than
// booking every line.
#pragma once

#include <cstdint>

#include "log/log_pass.h"
#include "log/log_pass_context.h"

namespace ts {

// A log is spread when each thread gets at least this many bytes.
inline constexpr std::uint64_t kLeastRangeBytes = 256 * 1024;
inline constexpr int kMostPassThreads = 8;
// Entries per table (and events) that a thread gathers before handing
// them over.
inline constexpr std::size_t kPartEntries = 4096;

// The processors this process may run on (its affinity mask).
int processorsToUse();

// How many threads would read the log from start to size, at most one per
// kLeastRangeBytes: 0 when it is read line after line (shorter than that,
// or line after line asked for), 1 when it is gathered on the calling
// thread alone (one processor).
int passThreads(const ReadSettings& reading, std::uint64_t start, std::uint64_t size);

// Runs a quiet pass over the regular file open on fd from start on; false
// when it could not be run this way (nothing has been booked then).
bool runSpreadPass(LogPassContext& pass, int fd, std::uint64_t start, int threads, const ReadSettings& reading,
                   LogPassResult& result);

}  // namespace ts
