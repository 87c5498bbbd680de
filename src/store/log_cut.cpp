#include "store/log_cut.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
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

// Reads the record of counted heads: nothing when it is missing or read,
// otherwise why it cannot be used.
std::optional<std::string> readSkipEntries(FileOps& ops, const std::string& workDir, std::vector<SkipEntry>& entries) {
  entries.clear();
  const std::string path = inDir(workDir, LogSkipName);
  std::string text;
  if (const int r = readSmallFile(ops, path, text); r == -ENOENT) {
    return std::nullopt;
  } else if (r < 0) {
    return "cannot read " + path + ": " + errorText(r);
  }
  const std::string damaged = path + " is damaged";
  const auto body = unseal(text, kSkipHeading);
  if (!body) return damaged;
  Fields f(*body);
  while (f.ok() && !f.atEnd()) {
    if (f.word() != "head") return damaged;
    SkipEntry e;
    e.identity = f.identity();
    e.length = f.number();
    e.sum = f.number();
    f.endLine();
    entries.push_back(e);
  }
  if (!f.ok()) {
    entries.clear();
    return damaged;
  }
  return std::nullopt;
}

// Remembers (length > 0) or forgets (length 0) the counted head of one log;
// the entries of other logs stay as they are.
std::optional<std::string> rememberHead(FileOps& ops, const std::string& workDir, const SkipEntry& entry) {
  std::vector<SkipEntry> entries;
  if (auto failure = readSkipEntries(ops, workDir, entries)) return failure;
  const bool had = std::any_of(entries.begin(), entries.end(),
                               [&](const SkipEntry& e) { return e.identity.sameFileAs(entry.identity); });
  std::erase_if(entries, [&](const SkipEntry& e) { return e.identity.sameFileAs(entry.identity); });
  if (entry.length > 0) entries.insert(entries.begin(), entry);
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

// Whether the write lease on fd is still held whole: once another process
// asks for the log, the kernel starts to break it and reports the type it
// goes down to.
bool leaseHeld(int fd) { return ::fcntl(fd, F_GETLEASE) == F_WRLCK; }

// How long the kernel lets a lease holder keep its lease once another
// process asks for the file; after that it breaks the lease itself.
std::chrono::milliseconds leaseBreakTime() {
  long seconds = 45;
  if (FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "r")) {
    if (std::fscanf(f, "%ld", &seconds) != 1) seconds = 45;
    std::fclose(f);
  }
  return std::chrono::milliseconds(std::max(0L, seconds) * 1000);
}

// What a call made under the lease gave: its result (-EAGAIN: not made).
struct LeasedCall {
  int result = -EAGAIN;
  bool made = false;
  bool descriptorGone = false;  // fd now names /dev/null; the lease went with the log's descriptor
};

// Makes call (one that changes the log) while the lease taken at `taken`
// still holds others back. Once another process asks for the log, the
// kernel lets it wait for the lease-break time and then breaks the lease
// and lets it write: a cut made after that would remove what it wrote. The
// call runs on a thread of its own while this one watches the lease; a
// call still not made half that time after the lease was last seen whole
// is not made at all: fd is made to name /dev/null, so that the call fails
// when it comes, and the lease is given up at once.
template <typename Call>
LeasedCall callUnderLease(int fd, std::chrono::steady_clock::time_point taken, Call call) {
  using Clock = std::chrono::steady_clock;
  const auto grace = leaseBreakTime() / 2;
  LeasedCall outcome;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int result = -EAGAIN;
  const auto work = [&] {
    const int r = (leaseHeld(fd) || Clock::now() < taken + grace) ? call() : -EAGAIN;
    std::lock_guard lock(mutex);
    result = r;
    finished = true;
    done.notify_one();
  };
  std::thread worker;
  try {
    worker = std::thread(work);
  } catch (const std::system_error&) {
    work();
  }
  {
    auto seenWhole = taken;
    std::unique_lock lock(mutex);
    while (!done.wait_for(lock, std::chrono::milliseconds(2), [&] { return finished; })) {
      if (leaseHeld(fd)) {
        seenWhole = Clock::now();
      } else if (Clock::now() >= seenWhole + grace) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0 && ::dup2(null, fd) >= 0) outcome.descriptorGone = true;
        if (null >= 0) ::close(null);
        break;
      }
    }
  }
  if (worker.joinable()) worker.join();
  // A call that ended well was made while the lease held others back.
  outcome.result = result;
  outcome.made = result == 0;
  return outcome;
}

}  // namespace

std::optional<std::string> checkSkipRecord(FileOps& ops, const std::string& workDir) {
  std::vector<SkipEntry> entries;
  return readSkipEntries(ops, workDir, entries);
}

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
  const SkipEntry wholeHead{log.identity, log.counted, log.headSum};
  const SkipEntry restOfHead{log.identity, rest, log.restSum};

  // Which of the two states the log is in; a read that fails tells neither.
  int error = 0;
  const bool headThere = size >= log.counted && rangeChecksum(ops, fd, 0, log.counted, &error) == log.headSum;
  if (error != 0 && error != -ENODATA) return "cannot read the log " + log.path + ": " + errorText(error);
  const bool restThere = !headThere && log.collapse > 0 && size >= rest &&
                         rangeChecksum(ops, fd, 0, rest, &error) == log.restSum;
  if (error != 0 && error != -ENODATA) return "cannot read the log " + log.path + ": " + errorText(error);
  if (headThere) {
    // A write lease is granted only while no other process has the log
    // open, and holds back every other open while it is held.
    const int lease = ops.setLease(fd, F_WRLCK);
    const auto taken = std::chrono::steady_clock::now();
    if (lease == 0) {
      entry = wholeHead;
      struct stat held {};
      LeasedCall call;
      bool collapsing = false;
      if (ops.fstat(fd, held) == 0 && static_cast<std::uint64_t>(held.st_size) == log.counted) {
        // Nothing follows the counted head: the log is cut to 0.
        call = callUnderLease(fd, taken, [&] { return ops.ftruncate(fd, 0); });
        if (call.made) entry.length = 0;
      } else if (log.collapse > 0) {
        // Lines follow (one still being written, or appended since the
        // pass): whole blocks go from the front, the rest is remembered.
        collapsing = true;
        call = callUnderLease(
            fd, taken, [&] { return ops.fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(log.collapse)); });
        if (call.made) entry = restOfHead;
      }
      ops.setLease(fd, F_UNLCK);  // also when fd names /dev/null now: SIGIO is heeded again
      if (call.made) {
        if (const int f = ops.fsync(fd); f < 0 && !call.descriptorGone) {
          return "cannot empty the log " + log.path + ": " + errorText(f);
        }
      } else if (collapsing && !call.descriptorGone && call.result != -EAGAIN && call.result != -EOPNOTSUPP &&
                 call.result != -EINVAL && call.result != -ENOSYS) {
        return "cannot empty the log " + log.path + ": " + errorText(call.result);
      }
      // A call not made (the lease was broken, or the file system cannot
      // remove blocks) leaves the log whole: its head is remembered.
      return rememberHead(ops, workDir, entry);
    }
    if (lease == -EAGAIN) {
      // Another process has the log open. A program that keeps its own
      // file offset would write after a gap of NUL bytes if the log got
      // shorter under it, so the log stays as it is and its counted head is
      // remembered, to be removed by a run that finds the log closed.
      return rememberHead(ops, workDir, wholeHead);
    }
    // No lease to be had here (a file system without leases, a log of
    // another user): the head goes with fallocate(FALLOC_FL_COLLAPSE_RANGE),
    // which removes whole blocks atomically even while the mail processor
    // appends.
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
      entry = restOfHead;
    } else {
      // Less than a block, or a file system that cannot remove blocks at
      // the front: the head stays, to be skipped.
      entry = wholeHead;
      if (unsupported) {
        // The log is cut to 0 when nothing was appended after the pass. A
        // line appended between this size check and the cut would be lost:
        // the one window left open where no lease can be had.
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
    entry = restOfHead;  // collapsed before
  }
  // Otherwise the head is gone: cut before, or the file was rewritten.
  return rememberHead(ops, workDir, entry);
}

std::optional<std::uint64_t> countedHeadToSkip(const std::string& workDir, FileOps& ops, int fd,
                                               const LogIdentity& identity) {
  std::vector<SkipEntry> entries;
  if (readSkipEntries(ops, workDir, entries)) return std::nullopt;
  for (const SkipEntry& e : entries) {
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
