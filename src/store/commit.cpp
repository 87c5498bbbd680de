#include "store/commit.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace ts {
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

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string inDir(const std::string& workDir, std::string_view name) {
  if (workDir.empty()) return std::string(name);
  return workDir + (workDir.back() == '/' ? "" : "/") + std::string(name);
}

// Reads a whole small file; false when it does not exist or cannot be read.
int readSmallFile(FileOps& ops, const std::string& path, std::string& text) {
  const int fd = ops.open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return fd;
  text.clear();
  char buffer[4096];
  int r = 0;
  for (off_t at = 0;;) {
    const long n = ops.pread(fd, buffer, sizeof buffer, at);
    if (n < 0) r = static_cast<int>(n);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > (1u << 20)) {
      r = -EFBIG;
      break;
    }
  }
  ops.close(fd);
  return r;
}

// Writes a small file under a temporary name, flushes it and renames it into
// place, so that its name holds either the old or the whole new text.
std::optional<std::string> replaceSmallFile(FileOps& ops, const std::string& workDir, std::string_view tempName,
                                            std::string_view name, std::string_view text) {
  const std::string temp = inDir(workDir, tempName), path = inDir(workDir, name);
  ops.unlink(temp);
  const int fd = ops.open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return "cannot create " + temp + ": " + errorText(fd);
  int r = writeAll(ops, fd, text.data(), text.size());
  if (r == 0) r = ops.fsync(fd);
  const int c = ops.close(fd);
  if (r == 0) r = c;
  if (r == 0) r = ops.rename(temp, path);
  if (r < 0) {
    ops.unlink(temp);
    return "cannot write " + path + ": " + errorText(r);
  }
  flushDirectory(ops, workDir.empty() ? "." : workDir);
  return std::nullopt;
}

// The records are text: words separated by blanks, a path as its length,
// ":" and its bytes, and a last line "end <checksum of all before>".
std::string pathField(const std::string& path) { return std::to_string(path.size()) + ":" + path; }
std::string identityFields(const LogIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + (id.hasBirthTime ? "1 " : "0 ") +
         std::to_string(id.birthSeconds) + " " + std::to_string(id.birthNanoseconds);
}
std::string sealed(std::string text) {
  text += "end " + std::to_string(checksum(text)) + "\n";
  return text;
}

class Fields {
 public:
  explicit Fields(std::string_view text) : text_(text) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return text_.empty(); }
  std::string_view word() {
    const std::size_t end = text_.find_first_of(" \n");
    if (end == std::string_view::npos || end == 0) {
      ok_ = false;
      return {};
    }
    const std::string_view w = text_.substr(0, end);
    text_.remove_prefix(end);
    if (text_[0] == ' ') text_.remove_prefix(1);
    return w;
  }
  std::uint64_t number() {
    const std::string_view w = word();
    std::uint64_t v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') ok_ = false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  }
  std::string path() {
    const std::size_t colon = text_.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      ok_ = false;
      return {};
    }
    std::uint64_t n = 0;
    for (char c : text_.substr(0, colon)) {
      if (c < '0' || c > '9') ok_ = false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!ok_ || n > text_.size() - colon - 1) {
      ok_ = false;
      return {};
    }
    std::string p(text_.substr(colon + 1, static_cast<std::size_t>(n)));
    text_.remove_prefix(colon + 1 + static_cast<std::size_t>(n));
    if (!text_.empty() && text_[0] == ' ') text_.remove_prefix(1);
    return p;
  }
  LogIdentity identity() {
    LogIdentity id;
    id.device = number();
    id.inode = number();
    id.hasBirthTime = number() != 0;
    id.birthSeconds = static_cast<std::int64_t>(number());
    id.birthNanoseconds = static_cast<std::uint32_t>(number());
    return id;
  }
  void endLine() {
    if (text_.empty() || text_[0] != '\n') {
      ok_ = false;
      return;
    }
    text_.remove_prefix(1);
  }

 private:
  std::string_view text_;
  bool ok_ = true;
};

// The body of a sealed text, or nothing when the seal does not match.
std::optional<std::string_view> unseal(std::string_view text, std::string_view heading) {
  if (!text.starts_with(heading)) return std::nullopt;
  const std::size_t end = text.rfind("end ");
  if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n')) return std::nullopt;
  Fields seal(text.substr(end + 4));
  const std::uint64_t sum = seal.number();
  seal.endLine();
  if (!seal.ok() || !seal.atEnd() || sum != checksum(text.substr(0, end))) return std::nullopt;
  return text.substr(heading.size(), end - heading.size());
}

constexpr std::string_view kCommitHeading = "tallyscribe commit 1\n";
constexpr std::string_view kSkipHeading = "tallyscribe skip 1\n";

// The log part of a commit record.
struct LogPart {
  std::string path;
  LogIdentity identity;
  std::uint64_t counted = 0;
  std::uint64_t headSum = 0;     // of bytes [0, counted)
  std::uint64_t collapse = 0;    // bytes to remove from the front, a multiple of the block size
  std::uint64_t restSum = 0;     // of bytes [collapse, counted)
};

struct CommitRecord {
  std::vector<NewFile> files;
  std::optional<LogPart> log;
};

std::string recordText(const CommitRecord& record) {
  std::string text(kCommitHeading);
  for (const NewFile& f : record.files) {
    text += "file " + std::to_string(f.size) + " " + std::to_string(f.checksum) + " " + pathField(f.target) + " " +
            pathField(f.temp) + "\n";
  }
  if (const auto& l = record.log) {
    text += "log " + identityFields(l->identity) + " " + std::to_string(l->counted) + " " +
            std::to_string(l->headSum) + " " + std::to_string(l->collapse) + " " + std::to_string(l->restSum) + " " +
            pathField(l->path) + "\n";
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
    } else if (kind == "log" && !record.log) {
      LogPart l;
      l.identity = f.identity();
      l.counted = f.number();
      l.headSum = f.number();
      l.collapse = f.number();
      l.restSum = f.number();
      l.path = f.path();
      if (l.collapse > l.counted) return std::nullopt;
      record.log = std::move(l);
    } else {
      return std::nullopt;
    }
    f.endLine();
  }
  if (!f.ok()) return std::nullopt;
  return record;
}

// The remembered heads still to skip, one per log.
struct SkipEntry {
  LogIdentity identity;
  std::uint64_t length = 0;
  std::uint64_t sum = 0;
};
constexpr std::size_t kMaxSkipEntries = 16;

std::vector<SkipEntry> readSkipEntries(FileOps& ops, const std::string& workDir) {
  std::string text;
  if (readSmallFile(ops, inDir(workDir, LogSkipName), text) != 0) return {};
  const auto body = unseal(text, kSkipHeading);
  if (!body) return {};
  std::vector<SkipEntry> entries;
  Fields f(*body);
  while (f.ok() && !f.atEnd()) {
    if (f.word() != "head") return {};
    SkipEntry e;
    e.identity = f.identity();
    e.length = f.number();
    e.sum = f.number();
    f.endLine();
    entries.push_back(e);
  }
  if (!f.ok()) return {};
  return entries;
}

// Remembers (length > 0) or forgets (length 0) the counted head of one log.
std::optional<std::string> rememberHead(FileOps& ops, const std::string& workDir, const SkipEntry& entry) {
  std::vector<SkipEntry> entries = readSkipEntries(ops, workDir);
  const bool had = std::any_of(entries.begin(), entries.end(),
                               [&](const SkipEntry& e) { return e.identity.sameFileAs(entry.identity); });
  std::erase_if(entries, [&](const SkipEntry& e) { return e.identity.sameFileAs(entry.identity); });
  if (entry.length > 0) entries.insert(entries.begin(), entry);
  if (entries.size() > kMaxSkipEntries) entries.resize(kMaxSkipEntries);
  if (entries.empty()) {
    if (!had) return std::nullopt;
    const int r = ops.unlink(inDir(workDir, LogSkipName));
    if (r < 0 && r != -ENOENT) return "cannot remove " + inDir(workDir, LogSkipName) + ": " + errorText(r);
    flushDirectory(ops, workDir.empty() ? "." : workDir);
    return std::nullopt;
  }
  std::string text(kSkipHeading);
  for (const SkipEntry& e : entries) {
    text += "head " + identityFields(e.identity) + " " + std::to_string(e.length) + " " + std::to_string(e.sum) + "\n";
  }
  return replaceSmallFile(ops, workDir, LogSkipTempName, LogSkipName, sealed(std::move(text)));
}

// Step 4, also when it was done in part or in whole before: removes the
// counted head of the log and remembers what is left of it.
std::optional<std::string> cutLogHead(FileOps& ops, const std::string& workDir, const LogPart& log) {
  const int fd = ops.open(log.path, O_RDWR | O_NONBLOCK, 0);
  if (fd == -ENOENT) return std::nullopt;  // gone: nothing of it can be counted again
  if (fd < 0) return "cannot empty the log " + log.path + ": " + errorText(fd);
  struct Closer {
    FileOps& ops;
    int fd;
    ~Closer() { ops.close(fd); }
  } closer{ops, fd};
  LogIdentity now;
  if (!identifyLog(fd, now) || !now.sameFileAs(log.identity)) return std::nullopt;  // another file now
  struct stat st {};
  if (const int r = ops.fstat(fd, st); r < 0) return "cannot empty the log " + log.path + ": " + errorText(r);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t rest = log.counted - log.collapse;
  SkipEntry entry{log.identity, 0, 0};

  // Which of the two states the log is in; a read that fails tells neither.
  int error = 0;
  const bool headThere = size >= log.counted && rangeChecksum(ops, fd, 0, log.counted, &error) == log.headSum;
  if (error != 0 && error != -ENODATA) return "cannot read the log " + log.path + ": " + errorText(error);
  const bool restThere = !headThere && log.collapse > 0 && size >= rest &&
                         rangeChecksum(ops, fd, 0, rest, &error) == log.restSum;
  if (error != 0 && error != -ENODATA) return "cannot read the log " + log.path + ": " + errorText(error);
  if (headThere) {
    // The whole counted head is still there. Where no other process has the
    // log open, a write lease is granted and holds back every other open
    // while it is held: a log that has not grown since the pass is then cut
    // to 0 with no chance for an append in between.
    const int lease = ops.setLease(fd, F_WRLCK);
    if (lease == 0) {
      struct stat held {};
      bool cut = false;
      if (ops.fstat(fd, held) == 0 && static_cast<std::uint64_t>(held.st_size) == log.counted) {
        cut = ops.ftruncate(fd, 0) == 0;
      }
      ops.setLease(fd, F_UNLCK);
      if (cut) {
        if (const int f = ops.fsync(fd); f < 0) return "cannot empty the log " + log.path + ": " + errorText(f);
        return rememberHead(ops, workDir, entry);
      }
    }
    bool collapsed = false, unsupported = false;
    if (log.collapse > 0) {
      const int r = ops.fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(log.collapse));
      if (r == 0) {
        collapsed = true;
        if (const int f = ops.fsync(fd); f < 0) return "cannot empty the log " + log.path + ": " + errorText(f);
      } else if (r == -EOPNOTSUPP || r == -EINVAL || r == -ENOSYS) {
        unsupported = true;
      } else {
        return "cannot empty the log " + log.path + ": " + errorText(r);
      }
    }
    if (collapsed) {
      entry = {log.identity, rest, log.restSum};
    } else {
      // Less than a block, or a file system that cannot remove blocks at
      // the front: the head stays, to be skipped.
      entry = {log.identity, log.counted, log.headSum};
      if (unsupported && lease != -EAGAIN) {
        // Without a lease (none to be had here, not while another process
        // has the log open) the log is cut to 0 when nothing was appended
        // after the pass. A line appended between this size check and the
        // cut would be lost: the one window left open.
        if (auto failure = rememberHead(ops, workDir, entry)) return failure;
        struct stat again {};
        if (ops.fstat(fd, again) == 0 && static_cast<std::uint64_t>(again.st_size) == log.counted &&
            ops.ftruncate(fd, 0) == 0) {
          ops.fsync(fd);
          entry.length = 0;
        }
      }
    }
  } else if (restThere) {
    entry = {log.identity, rest, log.restSum};  // collapsed before
  }
  // Otherwise the head is gone: cut before, or the file was rewritten.
  return rememberHead(ops, workDir, entry);
}

// Steps 3 to 5.
std::optional<std::string> finishCommit(const std::string& workDir, FileOps& ops, const CommitRecord& record) {
  const std::string later = "; the next run completes the save";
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
  if (record.log) {
    if (auto failure = cutLogHead(ops, workDir, *record.log)) return *failure + later;
  }
  const std::string path = inDir(workDir, CommitRecordName);
  if (const int r = ops.unlink(path); r < 0 && r != -ENOENT) {
    return "cannot remove " + path + ": " + errorText(r) + later;
  }
  flushDirectory(ops, workDir.empty() ? "." : workDir);
  return std::nullopt;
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
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::string target;
    if (ops.readlink(current, target) != 0 || target.empty()) return current;
    if (target[0] != '/') {
      const std::size_t slash = current.rfind('/');
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = target;
  }
  return current;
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

DirectoryLock::DirectoryLock(const std::string& workDir) {
  fd_ = ::open(workDir.empty() ? "." : workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}
DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> commitChanges(const std::string& workDir, FileOps& ops, const std::vector<NewFile>& files,
                                         const std::optional<LogCut>& log) {
  const auto discard = [&] {
    for (const NewFile& f : files) ops.unlink(f.temp);
  };
  CommitRecord record;
  record.files = files;
  if (log && log->counted > 0) {
    const int fd = ops.open(log->path, O_RDONLY | O_NONBLOCK, 0);
    LogIdentity now;
    struct stat st {};
    std::optional<std::string> failure;
    if (fd < 0) {
      failure = "cannot read the log " + log->path + ": " + errorText(fd);
    } else if (!identifyLog(fd, now) || !now.sameFileAs(log->identity)) {
      // Renamed away since the pass: what it counted is no longer at the path.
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
      } else {
        part.headSum = *head;
        part.restSum = *rest;
        record.log = std::move(part);
      }
    }
    if (fd >= 0) ops.close(fd);
    if (failure) {
      discard();
      return *failure + "; nothing was saved";
    }
  }
  if (record.files.empty() && !record.log) return std::nullopt;

  // The commit point.
  if (auto failure = replaceSmallFile(ops, workDir, CommitRecordTempName, CommitRecordName, recordText(record))) {
    discard();
    return *failure + "; nothing was saved";
  }
  return finishCommit(workDir, ops, record);
}

std::optional<std::string> recoverCommit(const std::string& workDir, FileOps& ops,
                                         const std::vector<std::string>& strays) {
  const std::string path = inDir(workDir, CommitRecordName);
  ops.unlink(inDir(workDir, LogSkipTempName));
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
  const auto record = parseRecord(text);
  if (!record) return stop + "the record is damaged" + unchanged;

  // Check everything before changing anything.
  for (const NewFile& f : record->files) {
    struct stat st {};
    const int there = ops.lstat(f.temp, st);
    if (there < 0 && there != -ENOENT) return stop + "cannot look at " + f.temp + ": " + errorText(there) + unchanged;
    if (auto problem = fileProblem(ops, there == 0 ? f.temp : f.target, f.size, f.checksum)) {
      return stop + *problem + unchanged;
    }
  }
  if (record->log) {
    const int fd = ops.open(record->log->path, O_RDWR | O_NONBLOCK, 0);
    if (fd < 0 && fd != -ENOENT) return stop + "cannot open the log " + record->log->path + ": " + errorText(fd) + unchanged;
    if (fd >= 0) ops.close(fd);
  }
  ops.unlink(inDir(workDir, CommitRecordTempName));
  return finishCommit(workDir, ops, *record);
}

std::uint64_t countedHeadToSkip(const std::string& workDir, FileOps& ops, int fd, const LogIdentity& identity) {
  for (const SkipEntry& e : readSkipEntries(ops, workDir)) {
    if (!e.identity.sameFileAs(identity)) continue;
    struct stat st {};
    if (ops.fstat(fd, st) != 0 || static_cast<std::uint64_t>(st.st_size) < e.length) return 0;
    return rangeChecksum(ops, fd, 0, e.length) == e.sum ? e.length : 0;
  }
  return 0;
}

std::optional<std::string> checkLogCanBeCut(FileOps& ops, const std::string& path) {
  const int fd = ops.open(path, O_RDWR | O_NONBLOCK, 0);
  if (fd < 0) return "cannot empty the log " + path + ": " + errorText(fd);
  struct stat st {};
  std::optional<std::string> failure;
  if (const int r = ops.fstat(fd, st); r < 0) {
    failure = "cannot empty the log " + path + ": " + errorText(r);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "cannot empty the log " + path + ": it is not a regular file";
  }
  ops.close(fd);
  return failure;
}

}  // namespace ts
