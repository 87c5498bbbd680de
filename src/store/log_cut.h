// Step 4 of the commit, the removal of the counted head of the log, and the
// record of counted heads still to skip (ZRTSKIP.DAT).
//
// When no other process has the log open, a write lease holds back every
// other open while the run checks the log and cuts it: to length 0 when
// nothing follows the counted head, else the whole blocks of the head go
// with fallocate(FALLOC_FL_COLLAPSE_RANGE) and the rest of the head,
// shorter than a block, is remembered in ZRTSKIP.DAT (the log's identity,
// the length, a checksum of those bytes) and skipped by the next pass. A
// lease that the kernel starts to break is never followed by a cut. While
// another process has the log open it is not changed at all: the whole
// head is remembered, and removed by a later run that finds it closed.
// Only where no lease can be had at all (a file system without leases, a
// log of another user) is the head collapsed while others may have the log
// open, and, where the file system cannot collapse, the log cut to 0 when
// nothing was appended after the pass (the one window left open).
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
  std::string relativePath;      // to the working directory, where the log lies inside it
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
// otherwise 0. Nothing when the record of counted heads cannot be read.
std::optional<std::uint64_t> countedHeadToSkip(const std::string& workDir, FileOps& ops, int fd,
                                               const LogIdentity& identity);

// Why the record of counted heads cannot be used (unreadable, damaged), or
// nothing (it is sound or there is none).
std::optional<std::string> checkSkipRecord(FileOps& ops, const std::string& workDir);

// Why the log at path could not have its head removed (not a regular file,
// no write permission, a read-only file system), or nothing.
std::optional<std::string> checkLogCanBeCut(FileOps& ops, const std::string& path);

}  // namespace ts
