// The quiet log pass spread over several processors. The log is cut at line
// starts into stretches; threads read and recognise the stretches side by
// side, each gathering per key the sum of its bookings in the order the
// keys first appear, and the few lines whose effects depend on the lines
// before them (errors, duplicates, run headings, packets) as events. The
// calling thread then books the stretches one after the other, in the
// order of the log: every key finds its slot as it would on its first line,
// and the sums wrap as the single bookings do, so the tables, the error list
// and what is reported of the reading are byte for byte those of the pass
// that reads line after line.
#pragma once

#include <cstdint>

#include "log/log_pass.h"
#include "log/log_pass_context.h"

namespace ts {

// Stretches of about this many bytes; a log needs four of them before it is
// spread.
inline constexpr std::uint64_t kStretchBytes = 256 * 1024;
inline constexpr int kMostPassThreads = 8;

// How many threads would read the log from start to size: 0 when it is
// read line after line.
int passThreads(const ReadSettings& reading, std::uint64_t start, std::uint64_t size);

// Runs a quiet pass over the regular file open on fd from start on; false
// when it could not be spread (nothing has been booked then).
bool runSpreadPass(LogPassContext& pass, int fd, std::uint64_t start, int threads, const ReadSettings& reading,
                   LogPassResult& result);

}  // namespace ts
