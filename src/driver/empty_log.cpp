#include "driver/empty_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ts {

namespace {

constexpr std::size_t kMoveChunk = 64 * 1024;

bool statSize(int fd, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool readAt(int fd, char* buffer, std::size_t n, std::uint64_t at, std::size_t& got) {
  ssize_t r;
  do {
    r = ::pread(fd, buffer, n, static_cast<off_t>(at));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  got = static_cast<std::size_t>(r);
  return true;
}

bool writeAt(int fd, const char* buffer, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, buffer, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buffer += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

// Removes the first `seen` bytes of the open log. What lies behind them,
// including whatever the mail processor appends while this runs, is moved to
// the front; the file is cut right after a size check that shows no more
// growth, so only a write landing between that check and the cut could be
// lost. An I/O error during the move leaves the file uncut: the moved bytes
// are then there twice, but none is lost.
void removeFront(int fd, std::uint64_t seen) {
  if (seen == 0) return;
  std::uint64_t size = 0;
  if (!statSize(fd, size) || size < seen) return;  // shrunk meanwhile: not the log the pass read
  std::unique_ptr<char[]> buffer;
  std::uint64_t from = seen, to = 0;
  for (;;) {
    while (from < size) {
      if (!buffer) buffer.reset(new char[kMoveChunk]);
      std::size_t got = 0;
      const std::uint64_t want = std::min<std::uint64_t>(kMoveChunk, size - from);
      if (!readAt(fd, buffer.get(), static_cast<std::size_t>(want), from, got)) return;
      if (!writeAt(fd, buffer.get(), got, to)) return;
      from += got;
      to += got;
    }
    std::uint64_t now = 0;
    if (!statSize(fd, now) || now < size) return;  // cut by someone else meanwhile: leave it
    if (now == size) break;
    size = now;
  }
  if (::ftruncate(fd, static_cast<off_t>(to)) != 0) return;
}

}  // namespace

void emptyLog(const RunOptions& options, const LogPassResult& pass) {
  if (options.keepLog) return;
  if (!pass.opened) return;
  const std::uint64_t seen = pass.endedAtCtrlZ ? pass.sizeAtEnd : pass.bytesRead;
  const int fd = ::open(options.logFilePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // a log that cannot be opened for writing stays as it is
  struct stat st {};
  FileIdentity now;
  // Only the file the pass read, and only a plain file, is emptied.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identifyFile(fd, now) && now.sameFileAs(pass.file)) {
    removeFront(fd, seen);
  }
  ::close(fd);
}

}  // namespace ts
