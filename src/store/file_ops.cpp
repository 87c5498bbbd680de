#include "store/file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ts {
namespace {

long result(long r) { return r < 0 ? -static_cast<long>(errno) : r; }
int result(int r) { return r < 0 ? -errno : r; }

}  // namespace

int PosixFileOps::open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return result(fd);
}

int PosixFileOps::fstat(int fd, struct stat& st) { return result(::fstat(fd, &st)); }

long PosixFileOps::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, size, offset);
  } while (n < 0 && errno == EINTR);
  return result(static_cast<long>(n));
}

long PosixFileOps::write(int fd, const void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::write(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return result(static_cast<long>(n));
}

int PosixFileOps::fsync(int fd) { return result(::fsync(fd)); }
int PosixFileOps::fchmod(int fd, mode_t mode) { return result(::fchmod(fd, mode)); }
int PosixFileOps::fchown(int fd, uid_t owner, gid_t group) { return result(::fchown(fd, owner, group)); }
// A close interrupted by a signal has still released the descriptor.
int PosixFileOps::close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -errno : 0; }
int PosixFileOps::rename(const std::string& from, const std::string& to) {
  return result(::rename(from.c_str(), to.c_str()));
}

int PosixFileOps::exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return result(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
#else
  (void)a;
  (void)b;
  return -EINVAL;
#endif
}

int PosixFileOps::unlink(const std::string& path) { return result(::unlink(path.c_str())); }
int PosixFileOps::stat(const std::string& path, struct stat& st) { return result(::stat(path.c_str(), &st)); }
int PosixFileOps::lstat(const std::string& path, struct stat& st) { return result(::lstat(path.c_str(), &st)); }

int PosixFileOps::readlink(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return -errno;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(n));
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int writeAll(FileOps& ops, int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long n = ops.write(fd, bytes + done, size - done);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int readAll(FileOps& ops, int fd, void* data, std::size_t size, off_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long n = ops.pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENODATA;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileOps::setLease(int fd, int type) {
  // Another process opening the file while the lease is held makes the
  // kernel send SIGIO, whose default action would end this program; the
  // lease is held for a moment only, so the signal is ignored meanwhile.
  if (type != F_UNLCK && !sigioIgnored_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigioIgnored_ = ::sigaction(SIGIO, &ignore, &savedSigio_) == 0;
  }
  const int r = ::fcntl(fd, F_SETLEASE, type);
  const int error = errno;
  if ((type == F_UNLCK || r < 0) && sigioIgnored_) {
    ::sigaction(SIGIO, &savedSigio_, nullptr);
    sigioIgnored_ = false;
  }
  errno = error;
  return result(r);
}

int PosixFileOps::fallocate(int fd, int mode, off_t offset, off_t length) {
  int r;
  do {
    r = ::fallocate(fd, mode, offset, length);
  } while (r < 0 && errno == EINTR);
  return result(r);
}

int PosixFileOps::ftruncate(int fd, off_t length) {
  int r;
  do {
    r = ::ftruncate(fd, length);
  } while (r < 0 && errno == EINTR);
  return result(r);
}

int PosixFileOps::futimens(int fd, const struct timespec times[2]) { return result(::futimens(fd, times)); }

std::string errorText(long negatedErrno) { return std::strerror(static_cast<int>(-negatedErrno)); }

}  // namespace ts
