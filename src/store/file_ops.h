// The file operations the history files use, behind a small interface so
// that tests can make any one of them fail. Every call returns what the
// POSIX call returns on success and the negated errno value on failure.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace ts {

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  virtual int fstat(int fd, struct stat& st) = 0;
  virtual long pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;
  virtual long write(int fd, const void* buffer, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Swaps two names atomically; -EINVAL (or -ENOSYS) where the file system
  // cannot do that.
  virtual int exchange(const std::string& a, const std::string& b) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int stat(const std::string& path, struct stat& st) = 0;
  virtual int lstat(const std::string& path, struct stat& st) = 0;
  // The target of a symbolic link, in target; -EINVAL for another file.
  virtual int readlink(const std::string& path, std::string& target) = 0;
  virtual int fallocate(int fd, int mode, off_t offset, off_t length) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int futimens(int fd, const struct timespec times[2]) = 0;
  // Takes (F_WRLCK) or gives up (F_UNLCK) a lease on an open file. A write
  // lease is granted only while no other process has the file open, and
  // holds back every other open until it is given up.
  virtual int setLease(int fd, int type) = 0;
};

// The real calls.
class PosixFileOps : public FileOps {
 public:
  int open(const std::string& path, int flags, mode_t mode) override;
  int fstat(int fd, struct stat& st) override;
  long pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  long write(int fd, const void* buffer, std::size_t size) override;
  int fsync(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int exchange(const std::string& a, const std::string& b) override;
  int unlink(const std::string& path) override;
  int stat(const std::string& path, struct stat& st) override;
  int lstat(const std::string& path, struct stat& st) override;
  int readlink(const std::string& path, std::string& target) override;
  int fallocate(int fd, int mode, off_t offset, off_t length) override;
  int ftruncate(int fd, off_t length) override;
  int futimens(int fd, const struct timespec times[2]) override;
  int setLease(int fd, int type) override;

 private:
  struct sigaction savedSigio_ {};
  bool sigioIgnored_ = false;
};

// Writes all bytes, going on after a short write; 0 or a negated errno value.
int writeAll(FileOps& ops, int fd, const void* data, std::size_t size);
// Reads exactly size bytes at offset, going on after a short read; 0, a
// negated errno value, or -ENODATA when the file ends before.
int readAll(FileOps& ops, int fd, void* data, std::size_t size, off_t offset);

// The text of a negated errno value.
std::string errorText(long negatedErrno);

}  // namespace ts
