// Step 4 of the commit, the removal of the counted head of the log, and the
// record of counted heads still to skip (ZRTSKIP.DAT).
//
// When no other process has the log open, a write lease holds back every
// other open while the run checks that the log has not grown and cuts it to
// length 0. Otherwise the head goes with fallocate(FALLOC_FL_COLLAPSE_RANGE),
// which removes whole blocks at the front atomically even while the mail
// processor appends. The rest of the head, shorter than a block, is
// remembered in ZRTSKIP.DAT (the log's identity, the length, a checksum of
// those bytes) and skipped by the next pass. Where the file system cannot
// collapse, the whole head is remembered that way; only where no lease can
// be had at all is the log then cut to 0 when nothing was appended after
// the pass (the one window left open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/commit.h"
#include "store/file_ops.h"

namespace ts {

// The log part of a commit record.
struct LogPart {
  std::string path;
  LogIdentity identity;
  std::uint64_t counted = 0;
  std::uint64_t headSum = 0;     // of bytes [0, counted)
  std::uint64_t collapse = 0;    // bytes to remove from the front, a multiple of the block size
  std::uint64_t restSum = 0;     // of bytes [collapse, counted)
};

// Removes the counted head of the log and remembers what is left of it,
// also when this was done in part or in whole before.
std::optional<std::string> cutLogHead(FileOps& ops, const std::string& workDir, const LogPart& log);

// The length of the counted head that the pass over the log open on fd
// skips: the one remembered for that file, if its bytes are still the same;
// otherwise 0.
std::uint64_t countedHeadToSkip(const std::string& workDir, FileOps& ops, int fd, const LogIdentity& identity);

// Why the log at path could not have its head removed (not a regular file,
// no write permission, a read-only file system), or nothing.
std::optional<std::string> checkLogCanBeCut(FileOps& ops, const std::string& path);

}  // namespace ts
