// File operations for tests: the real calls, with one chosen call made to
// fail, writes cut short, or the process ended abruptly before a call.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "store/file_ops.h"

namespace ts::testing {

enum class Op { Open, Create, Fstat, Pread, Write, Fsync, Fchmod, Fchown, Close, Rename, Exchange, Unlink, Stat,
              Lstat, Readlink, Fallocate, Ftruncate, Futimens, SetLease };

inline const char* opName(Op op) {
  static const char* const names[] = {"open",  "create", "fstat",  "pread",    "write",  "fsync", "fchmod",
                                      "fchown", "close", "rename", "exchange", "unlink", "stat",
                                      "lstat", "readlink", "fallocate", "ftruncate", "futimens", "setlease"};
  return names[static_cast<int>(op)];
}

class FaultyFileOps : public PosixFileOps {
 public:
  // These calls fail with failError: the k-th call (from 1) of an operation.
  std::set<std::pair<Op, int>> failures;
  int failError = EIO;
  void failOn(Op op, int k, int error = EIO) {
    failures.insert({op, k});
    failError = error;
  }
  // Writes take at most this many bytes per call (0: no limit).
  std::size_t writeLimit = 0;
  // The process ends at once, as in a crash, before call number crashAt (from 1) of any kind.
  int crashAt = 0;

  std::map<Op, int> counts;
  int calls = 0;

  int open(const std::string& path, int flags, mode_t mode) override {
    if (auto e = enter((flags & O_CREAT) ? Op::Create : Op::Open)) return e;
    return PosixFileOps::open(path, flags, mode);
  }
  int fstat(int fd, struct stat& st) override {
    if (auto e = enter(Op::Fstat)) return e;
    return PosixFileOps::fstat(fd, st);
  }
  long pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (auto e = enter(Op::Pread)) return e;
    return PosixFileOps::pread(fd, buffer, size, offset);
  }
  long write(int fd, const void* buffer, std::size_t size) override {
    if (auto e = enter(Op::Write)) return e;
    if (writeLimit != 0 && size > writeLimit) size = writeLimit;
    return PosixFileOps::write(fd, buffer, size);
  }
  int fsync(int fd) override {
    if (auto e = enter(Op::Fsync)) return e;
    return PosixFileOps::fsync(fd);
  }
  int fchmod(int fd, mode_t mode) override {
    if (auto e = enter(Op::Fchmod)) return e;
    return PosixFileOps::fchmod(fd, mode);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    if (auto e = enter(Op::Fchown)) return e;
    return PosixFileOps::fchown(fd, owner, group);
  }
  int close(int fd) override {
    if (auto e = enter(Op::Close)) {
      PosixFileOps::close(fd);  // a failed close still releases the descriptor
      return e;
    }
    return PosixFileOps::close(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    if (auto e = enter(Op::Rename)) return e;
    return PosixFileOps::rename(from, to);
  }
  int exchange(const std::string& a, const std::string& b) override {
    if (auto e = enter(Op::Exchange)) return e;
    return PosixFileOps::exchange(a, b);
  }
  int unlink(const std::string& path) override {
    if (auto e = enter(Op::Unlink)) return e;
    return PosixFileOps::unlink(path);
  }
  int stat(const std::string& path, struct stat& st) override {
    if (auto e = enter(Op::Stat)) return e;
    return PosixFileOps::stat(path, st);
  }
  int lstat(const std::string& path, struct stat& st) override {
    if (auto e = enter(Op::Lstat)) return e;
    return PosixFileOps::lstat(path, st);
  }
  int readlink(const std::string& path, std::string& target) override {
    if (auto e = enter(Op::Readlink)) return e;
    return PosixFileOps::readlink(path, target);
  }
  int fallocate(int fd, int mode, off_t offset, off_t length) override {
    if (auto e = enter(Op::Fallocate)) return e;
    return PosixFileOps::fallocate(fd, mode, offset, length);
  }
  int ftruncate(int fd, off_t length) override {
    if (auto e = enter(Op::Ftruncate)) return e;
    return PosixFileOps::ftruncate(fd, length);
  }
  int futimens(int fd, const struct timespec times[2]) override {
    if (auto e = enter(Op::Futimens)) return e;
    return PosixFileOps::futimens(fd, times);
  }
  int setLease(int fd, int type) override {
    if (auto e = enter(Op::SetLease)) return e;
    return PosixFileOps::setLease(fd, type);
  }

 private:
  int enter(Op op) {
    ++calls;
    if (crashAt != 0 && calls == crashAt) ::_exit(0);
    const int n = ++counts[op];
    if (failures.count({op, n}) != 0) return -failError;
    return 0;
  }
};

}  // namespace ts::testing
