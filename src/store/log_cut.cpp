#include "store/log_cut.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "store/sealed_record.h"

namespace ts {

using record::Fields;
using record::identityFields;
using record::inDir;
using record::readSmallFile;
using record::replaceSmallFile;
using record::sealed;
using record::unseal;

namespace {

constexpr std::string_view kSkipHeading = "tallyscribe skip 1\n";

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

}  // namespace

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
