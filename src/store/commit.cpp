#include "store/commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "store/archive.h"
#include "store/log_cut.h"
#include "store/record_trust.h"
#include "store/sealed_record.h"

namespace ts {

using record::dirOf;
using record::Fields;
using record::inDir;
using record::identityFields;
using record::pathField;
using record::readSmallFile;
using record::replaceSmallFile;
using record::sealed;
using record::unseal;

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kWhole = 1 << 20;   // checksummed whole up to this length
constexpr std::uint64_t kSample = 1 << 19;  // beyond it, this much at each end
constexpr std::size_t kChunk = 64 * 1024;

// Streams bytes into a 64-bit checksum, a word at a time; only the last
// piece given may have a length that is not a multiple of 8.
class Checksum {
 public:
  explicit Checksum(std::uint64_t seed) : h_(seed * kMultiplier + 1) {}
  void add(const unsigned char* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      mix(w);
    }
    if (n > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, n);
      mix(w ^ (std::uint64_t{n} << 59));
    }
  }
  std::uint64_t value() const { return h_ ^ (h_ >> 31); }

 private:
  void mix(std::uint64_t w) {
    h_ = (h_ ^ w) * kMultiplier;
    h_ ^= h_ >> 29;
  }
  std::uint64_t h_;
};

// 0, or the negated errno value of a failed read (-ENODATA: the file ended early).
int addRange(FileOps& ops, int fd, std::uint64_t offset, std::uint64_t length, Checksum& sum) {
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)));
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk));
    if (const int r = readAll(ops, fd, buffer.data(), want, static_cast<off_t>(offset)); r != 0) return r;
    sum.add(buffer.data(), want);
    offset += want;
    length -= want;
  }
  return 0;
}

constexpr std::string_view kCommitHeading = "tallyscribe commit 1\n";

struct CommitRecord {
  std::vector<NewFile> files;
  std::optional<LogPart> log;
  std::optional<NewFile> archive;  // the run's rows for the archive
};

std::string recordText(const CommitRecord& record) {
  std::string text(kCommitHeading);
  for (const NewFile& f : record.files) {
    text += "file " + std::to_string(f.size) + " " + std::to_string(f.checksum) + " " + pathField(f.target) + " " +
            pathField(f.temp) + "\n";
  }
  if (const auto& l = record.log) {
    // "logat": the log also by its path relative to the working directory
    // (empty when it lies outside), so that it is found when the directory
    // has moved.
    text += "logat " + identityFields(l->identity) + " " + std::to_string(l->counted) + " " +
            std::to_string(l->headSum) + " " + std::to_string(l->collapse) + " " + std::to_string(l->restSum) + " " +
            pathField(l->relativePath) + " " + pathField(l->path) + "\n";
  }
  if (const auto& a = record.archive) {
    text += "archive " + std::to_string(a->size) + " " + std::to_string(a->checksum) + " " + pathField(a->temp) + "\n";
  }
  return sealed(std::move(text));
}

std::optional<CommitRecord> parseRecord(std::string_view text) {
  const auto body = unseal(text, kCommitHeading);
  if (!body) return std::nullopt;
  Fields f(*body);
  CommitRecord record;
  while (f.ok() && !f.atEnd()) {
    const std::string_view kind = f.word();
    if (kind == "file") {
      NewFile file;
      file.size = f.number();
      file.checksum = f.number();
      file.target = f.path();
      file.temp = f.path();
      record.files.push_back(std::move(file));
    } else if ((kind == "log" || kind == "logat") && !record.log) {
      // "log": a record of the version before, with the log's path only.
      LogPart l;
      l.identity = f.identity();
      l.counted = f.number();
      l.headSum = f.number();
      l.collapse = f.number();
      l.restSum = f.number();
      if (kind == "logat") l.relativePath = f.path();
      l.path = f.path();
      if (l.collapse > l.counted) return std::nullopt;
      record.log = std::move(l);
    } else if (kind == "archive" && !record.archive) {
      NewFile a;
      a.size = f.number();
      a.checksum = f.number();
      a.temp = a.target = f.path();
      record.archive = std::move(a);
    } else {
      return std::nullopt;
    }
    f.endLine();
  }
  if (!f.ok()) return std::nullopt;
  return record;
}

const std::string kLater = "; the next run completes the save";

// Step 3.
std::optional<std::string> putFilesInPlace(FileOps& ops, const CommitRecord& record) {
  const std::string& later = kLater;
  std::set<std::string> dirs;
  for (const NewFile& f : record.files) {
    struct stat st {};
    const int there = ops.lstat(f.temp, st);
    if (there == -ENOENT) continue;  // put in place before
    if (there < 0) return "cannot replace " + f.target + ": " + errorText(there) + later;
    if (const int r = ops.rename(f.temp, f.target); r < 0) {
      return "cannot replace " + f.target + ": " + errorText(r) + later;
    }
    dirs.insert(dirOf(f.target));
  }
  for (const std::string& dir : dirs) flushDirectory(ops, dir);
  return std::nullopt;
}

// Steps 3 to 5; a note when the archive could not take the run's rows
// (which never stops the commit).
std::optional<std::string> finishCommit(const std::string& workDir, FileOps& ops, const CommitRecord& record,
                                        std::optional<std::string>& archiveNote) {
  const std::string& later = kLater;
  if (auto failure = putFilesInPlace(ops, record)) return failure;
  if (record.log) {
    if (auto failure = cutLogHead(ops, workDir, *record.log)) return *failure + later;
  }
  if (record.archive) archiveNote = applyArchivePayload(workDir, ops);
  const std::string path = inDir(workDir, CommitRecordName);
  if (const int r = ops.unlink(path); r < 0 && r != -ENOENT) {
    return "cannot remove " + path + ": " + errorText(r) + later;
  }
  flushDirectory(ops, workDir.empty() ? "." : workDir);
  return std::nullopt;
}

// The path of the log relative to the working directory, when it lies
// inside it; empty otherwise.
std::string pathInside(const std::string& workDir, const std::string& logPath) {
  const auto real = [](const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string r = resolved ? resolved : "";
    std::free(resolved);
    return r;
  };
  const std::string base = real(workDir.empty() ? "." : workDir);
  const std::size_t slash = logPath.rfind('/');
  const std::string dir = real(slash == std::string::npos ? "." : (slash == 0 ? "/" : logPath.substr(0, slash)));
  if (base.empty() || dir.empty()) return {};
  const std::string full = (dir == "/" ? "" : dir) + "/" + logPath.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string prefix = base == "/" ? "/" : base + "/";
  return full.starts_with(prefix) ? full.substr(prefix.size()) : std::string();
}

// Where the log of a commit record is now: at its path relative to the
// working directory, else at the path it was read under. Nothing when no
// file is at either; the path of the other file when one is there but is
// not the log (a new log: the counted one is gone).
std::optional<std::string> findLog(const std::string& workDir, FileOps& ops, const LogPart& log) {
  std::vector<std::string> candidates;
  if (!log.relativePath.empty()) candidates.push_back(inDir(workDir, log.relativePath));
  candidates.push_back(log.path);
  std::optional<std::string> other;
  for (const std::string& path : candidates) {
    const int fd = ops.open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) continue;
    LogIdentity now;
    const bool same = identifyLog(fd, now) && now.sameFileAs(log.identity);
    ops.close(fd);
    if (same) return path;
    if (!other) other = path;
  }
  return other;
}

// Whether a whole file is a regular file of the recorded size and checksum:
// nothing when it is, otherwise what is wrong with it.
std::optional<std::string> fileProblem(FileOps& ops, const std::string& path, std::uint64_t size,
                                       std::uint64_t sum) {
  const int fd = ops.open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd == -ENOENT) return path + " is missing";
  if (fd < 0) return "cannot read " + path + ": " + errorText(fd);
  struct stat st {};
  std::optional<std::string> problem;
  int error = 0;
  if (const int r = ops.fstat(fd, st); r < 0) {
    problem = "cannot read " + path + ": " + errorText(r);
  } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
    problem = path + " is damaged";
  } else if (const auto actual = rangeChecksum(ops, fd, 0, size, &error); error != 0 && error != -ENODATA) {
    problem = "cannot read " + path + ": " + errorText(error);
  } else if (actual != sum) {
    problem = path + " is damaged";
  }
  ops.close(fd);
  return problem;
}

}  // namespace

std::uint64_t checksum(std::string_view bytes) {
  Checksum sum(bytes.size());
  sum.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return sum.value();
}

HeadSample::HeadSample(std::uint64_t length)
    : length_(length),
      firstEnd_(length <= kWhole ? length : kSample),
      lastBegin_(length <= kWhole ? length : length - kSample),
      bytes_(static_cast<std::size_t>(firstEnd_ + (length_ - lastBegin_)), '\0') {}

void HeadSample::take(std::uint64_t offset, const char* data, std::size_t size) {
  const std::uint64_t end = offset + size;
  const auto copy = [&](std::uint64_t begin, std::uint64_t stop, std::uint64_t at) {
    const std::uint64_t from = std::max(offset, begin), to = std::min(end, stop);
    if (from < to) {
      std::memcpy(bytes_.data() + at + (from - begin), data + (from - offset), static_cast<std::size_t>(to - from));
    }
  };
  copy(0, firstEnd_, 0);
  if (lastBegin_ < length_) copy(lastBegin_, length_, firstEnd_);
}

bool HeadSample::fillFrom(FileOps& ops, int fd, std::uint64_t from, std::uint64_t to) {
  const auto read = [&](std::uint64_t begin, std::uint64_t stop, std::uint64_t at) {
    const std::uint64_t a = std::max(from, begin), b = std::min(to, stop);
    if (a >= b) return true;
    return readAll(ops, fd, bytes_.data() + at + (a - begin), static_cast<std::size_t>(b - a),
                   static_cast<off_t>(a)) == 0;
  };
  return read(0, firstEnd_, 0) && (lastBegin_ >= length_ || read(lastBegin_, length_, firstEnd_));
}

std::uint64_t HeadSample::value() const {
  Checksum sum(length_);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data());
  sum.add(p, static_cast<std::size_t>(firstEnd_));
  if (lastBegin_ < length_) sum.add(p + firstEnd_, static_cast<std::size_t>(length_ - lastBegin_));
  return sum.value();
}

std::optional<std::uint64_t> rangeChecksum(FileOps& ops, int fd, std::uint64_t offset, std::uint64_t length,
                                           int* error) {
  Checksum sum(length);
  int r = 0;
  if (length <= kWhole) {
    r = addRange(ops, fd, offset, length, sum);
  } else {
    r = addRange(ops, fd, offset, kSample, sum);
    if (r == 0) r = addRange(ops, fd, offset + length - kSample, kSample, sum);
  }
  if (error) *error = r;
  if (r != 0) return std::nullopt;
  return sum.value();
}

bool identifyLog(int fd, LogIdentity& identity) {
  identity = LogIdentity{};
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) == 0) {
    identity.device = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    identity.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
      identity.hasBirthTime = true;
      identity.birthSeconds = sx.stx_btime.tv_sec;
      identity.birthNanoseconds = sx.stx_btime.tv_nsec;
    }
    return true;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::string followLinks(FileOps& ops, const std::string& path) {
  // An untrusted link is not followed; the run stops before it saves (recoverHistory).
  return trust::walkLinks(ops, path).end;
}

std::string newFileFor(FileOps& ops, const std::string& path) {
  return followLinks(ops, path) + std::string(NewFileSuffix);
}

void flushDirectory(FileOps& ops, const std::string& dir) {
  const int fd = ops.open(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  ops.fsync(fd);
  ops.close(fd);
}

std::optional<std::string> commitChanges(const std::string& workDir, FileOps& ops, const std::vector<NewFile>& files,
                                         const std::optional<LogCut>& log, const std::optional<NewFile>& archive) {
  const auto discard = [&] {
    for (const NewFile& f : files) ops.unlink(f.temp);
    if (archive) ops.unlink(archive->temp);
  };
  CommitRecord record;
  record.files = files;
  record.archive = archive;
  std::optional<std::string> rewritten;
  if (log && log->counted > 0) {
    const int fd = ops.open(log->path, O_RDONLY | O_NONBLOCK, 0);
    LogIdentity now;
    struct stat st {};
    std::optional<std::string> failure;
    if (fd < 0) {
      failure = "cannot read the log " + log->path + ": " + errorText(fd);
    } else if (!identifyLog(fd, now) || !now.sameFileAs(log->identity)) {
      // Renamed away since the pass: what it counted is no longer at the path.
      rewritten = "the log " + log->path +
                  " was replaced since it was read: the new one was kept as it is, and is counted by the next run";
    } else if (const int r = ops.fstat(fd, st); r < 0) {
      failure = "cannot read the log " + log->path + ": " + errorText(r);
    } else if (static_cast<std::uint64_t>(st.st_size) < log->counted) {
      failure = "the log " + log->path + " was cut since it was read";
    } else {
      LogPart part;
      part.path = log->path;
      part.identity = log->identity;
      part.counted = log->counted;
      const std::uint64_t block = st.st_blksize > 0 ? static_cast<std::uint64_t>(st.st_blksize) : 4096;
      part.collapse = log->counted / block * block;
      // The range removed must end before the end of the file.
      if (part.collapse > 0 && part.collapse >= static_cast<std::uint64_t>(st.st_size)) part.collapse -= block;
      int error = 0;
      const auto head = rangeChecksum(ops, fd, 0, part.counted, &error);
      const auto rest = head ? rangeChecksum(ops, fd, part.collapse, part.counted - part.collapse, &error) : head;
      if (!head || !rest) {
        failure = "cannot read the log " + log->path + ": " + errorText(error == -ENODATA ? -EIO : error);
      } else if (log->countedSum && *head != *log->countedSum) {
        // The head no longer holds the bytes the pass counted: the log was
        // rewritten or replaced in place meanwhile. It is left as it is.
        rewritten = "the log " + log->path +
                    " was rewritten since it was read: it was kept as it is, and its new content is counted by "
                    "the next run";
      } else {
        part.headSum = *head;
        part.restSum = *rest;
        part.relativePath = pathInside(workDir, log->path);
        record.log = std::move(part);
      }
    }
    if (fd >= 0) ops.close(fd);
    if (failure) {
      discard();
      return *failure + "; nothing was saved";
    }
  }
  if (record.files.empty() && !record.log) return rewritten;

  // The commit point.
  if (auto failure = replaceSmallFile(ops, workDir, CommitRecordTempName, CommitRecordName, recordText(record))) {
    discard();
    return *failure + "; nothing was saved";
  }
  std::optional<std::string> archiveNote;
  if (auto failure = finishCommit(workDir, ops, record, archiveNote)) return failure;
  if (rewritten && archiveNote) return *rewritten + "; " + *archiveNote;
  return rewritten ? rewritten : archiveNote;
}

std::optional<std::string> recoverCommit(const std::string& workDir, FileOps& ops,
                                         const std::vector<std::string>& strays, std::vector<std::string>* notes) {
  const std::string path = inDir(workDir, CommitRecordName);
  ops.unlink(inDir(workDir, LogSkipTempName));
  // A record of counted heads that cannot be used would have them counted
  // again, and those of other logs lost: nothing goes on until it is mended.
  if (auto failure = checkSkipRecord(ops, workDir)) {
    return *failure + "; nothing was changed (remove it to count the logs from their start)";
  }
  std::string text;
  const int r = readSmallFile(ops, path, text);
  if (r == -ENOENT) {
    // No commit in flight: what a run left before its commit point goes.
    ops.unlink(inDir(workDir, CommitRecordTempName));
    for (const std::string& stray : strays) ops.unlink(stray);
    return std::nullopt;
  }
  const std::string stop = "the interrupted save recorded in " + path + " cannot be completed: ";
  const std::string unchanged = "; nothing was changed";
  if (r < 0) return stop + errorText(r) + unchanged;
  auto record = parseRecord(text);
  if (!record) return stop + "the record is damaged" + unchanged;
  if (auto problem = trust::recordFilesProblem(record->files, strays)) return stop + *problem + unchanged;

  // Check everything before changing anything.
  for (const NewFile& f : record->files) {
    struct stat st {};
    const int there = ops.lstat(f.temp, st);
    if (there < 0 && there != -ENOENT) return stop + "cannot look at " + f.temp + ": " + errorText(there) + unchanged;
    if (auto problem = fileProblem(ops, there == 0 ? f.temp : f.target, f.size, f.checksum)) {
      return stop + *problem + unchanged;
    }
  }
  if (const auto& a = record->archive) {
    if (a->temp != inDir(workDir, ArchivePayloadName)) {
      return stop + "it names " + a->temp + ", which is no file of the archive" + unchanged;
    }
    struct stat st {};
    const int there = ops.lstat(a->temp, st);
    if (there < 0 && there != -ENOENT) return stop + "cannot look at " + a->temp + ": " + errorText(there) + unchanged;
    if (there == 0) {
      if (auto problem = fileProblem(ops, a->temp, a->size, a->checksum)) return stop + *problem + unchanged;
    }
  }
  if (record->log) {
    const auto found = findLog(workDir, ops, *record->log);
    if (!found) {
      // The directory moved, or the log's file system is not mounted: its
      // counted head cannot be removed, and every storing run would count it
      // again. The history files are put in place; the cut waits.
      ops.unlink(inDir(workDir, CommitRecordTempName));
      if (auto failure = putFilesInPlace(ops, *record)) return failure;
      return stop + "the log " + record->log->path + " it must cut cannot be found" +
             (record->log->relativePath.empty() ? std::string()
                                                : " (nor " + inDir(workDir, record->log->relativePath) + ")") +
             "; no run goes on until the log is there again (if it is gone for good, remove " + path + ")";
    }
    record->log->path = *found;
    const int fd = ops.open(record->log->path, O_RDWR | O_NONBLOCK, 0);
    if (fd < 0 && fd != -ENOENT) return stop + "cannot open the log " + record->log->path + ": " + errorText(fd) + unchanged;
    if (fd >= 0) ops.close(fd);
  }
  ops.unlink(inDir(workDir, CommitRecordTempName));
  std::optional<std::string> archiveNote;
  auto failure = finishCommit(workDir, ops, *record, archiveNote);
  if (archiveNote && notes) notes->push_back(*archiveNote);
  return failure;
}

}  // namespace ts
