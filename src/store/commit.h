// One commit for a storing run: the new history files and the removal of
// the counted head of the log take effect together or not at all. A commit
// that a kill or a crash interrupted is completed by the next run before it
// reads anything else.
//
// Steps: (1) each new file is written beside its target as "<target>.new"
// and flushed; (2) the commit record ZRTCOMIT.DAT (new files with their
// sizes and checksums, the log's identity, the counted length and checksums
// of the counted head) is written as ZRTCOMIT.TMP, flushed and renamed into
// place: that rename is the commit point; (3) the new files are renamed over
// their targets; (4) the counted head of the log is removed; (5) the record
// is removed (after the archive's rows went in, when the run has them).
// Before the commit point the next run removes what was written;
// after it the next run redoes steps 3 to 5, using the checksums to see what
// is already done.
//
// The log cut and the record of counted heads are in store/log_cut.h, the
// directory lock in store/directory_lock.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/directory_lock.h"
#include "store/file_ops.h"

namespace ts {

inline constexpr std::string_view CommitRecordName = "ZRTCOMIT.DAT";
inline constexpr std::string_view CommitRecordTempName = "ZRTCOMIT.TMP";
inline constexpr std::string_view LogSkipName = "ZRTSKIP.DAT";
inline constexpr std::string_view LogSkipTempName = "ZRTSKIP.TMP";
inline constexpr std::string_view NewFileSuffix = ".new";

// Which file a log is: device, inode and, where the file system keeps it,
// the time of birth. A file is known again by its inode and birth time, not
// by the device, whose number changes when a file system is mounted again;
// the records also check the bytes of the counted head.
struct LogIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool hasBirthTime = false;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  bool sameFileAs(const LogIdentity& other) const {
    if (inode != other.inode) return false;
    if (hasBirthTime && other.hasBirthTime) {
      return birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds;
    }
    return true;
  }
};
bool identifyLog(int fd, LogIdentity& identity);

// A 64-bit checksum of bytes [offset, offset + length) of an open file: all
// of them up to 1 MiB, beyond that the first and the last 512 KiB (and the
// length). Nothing when the file is shorter (error -ENODATA) or cannot be
// read (error: the negated errno value).
std::optional<std::uint64_t> rangeChecksum(FileOps& ops, int fd, std::uint64_t offset, std::uint64_t length,
                                           int* error = nullptr);
std::uint64_t checksum(std::string_view bytes);

// The checksum rangeChecksum gives for bytes [0, length) of a file, taken
// from the bytes as a reader goes by them: take() is given each piece read
// (from any thread, pieces of one offset never twice at once), fillFrom()
// reads what was not given, value() is the checksum then.
class HeadSample {
 public:
  explicit HeadSample(std::uint64_t length);
  std::uint64_t length() const { return length_; }
  void take(std::uint64_t offset, const char* data, std::size_t size);
  // Reads the bytes of [from, to) that the sample holds; false when they
  // cannot be read.
  bool fillFrom(FileOps& ops, int fd, std::uint64_t from, std::uint64_t to);
  std::uint64_t value() const;

 private:
  std::uint64_t length_;
  std::uint64_t firstEnd_;     // [0, firstEnd_) is kept
  std::uint64_t lastBegin_;    // and [lastBegin_, length_)
  std::string bytes_;          // the first part, then the last
};

// What a storing run removes from the log: the first `counted` bytes of the
// file it read, whose checksum the pass took as it read them (none: the
// commit reads them itself).
struct LogCut {
  std::string path;
  LogIdentity identity;
  std::uint64_t counted = 0;
  std::optional<std::uint64_t> countedSum;
};

// A new file written and flushed beside its target, waiting to be put in place.
struct NewFile {
  std::string target;
  std::string temp;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
};

// The path of the file a path names once symbolic links are followed (the
// path itself when it is no link or does not exist).
std::string followLinks(FileOps& ops, const std::string& path);
// Where the new version of a history file is written: beside its target.
std::string newFileFor(FileOps& ops, const std::string& path);

// Makes the renames in a directory durable (best effort).
void flushDirectory(FileOps& ops, const std::string& dir);

// Puts the new files in place and cuts the log as one commit. A failure
// before the commit point removes the new files and leaves everything else
// as it was; a failure after it keeps the record, says so, and the next run
// completes the commit. With the run's archive rows written beside
// (store/archive.h), the record names them and the commit puts them into
// the archive after the log cut; an archive that cannot take them gives a
// message, the commit is done all the same.
std::optional<std::string> commitChanges(const std::string& workDir, FileOps& ops, const std::vector<NewFile>& files,
                                         const std::optional<LogCut>& log,
                                         const std::optional<NewFile>& archive = std::nullopt);

// Completes an interrupted commit, or removes what one left before its
// commit point (strays: the new-file names of the history files). A commit
// whose own files are damaged gives a message and nothing is changed. What
// the archive could not take goes into notes (the run goes on).
std::optional<std::string> recoverCommit(const std::string& workDir, FileOps& ops,
                                         const std::vector<std::string>& strays,
                                         std::vector<std::string>* notes = nullptr);

}  // namespace ts
