#include "console/real_platform.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/snapshot.h"

namespace ts {

CalendarDate RealClock::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

LocalTime RealClock::now() const { return localTimeAt(std::time(nullptr)); }

void RealSleeper::sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::optional<LocalTime> RealFileDates::modificationTime(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return localTimeAt(st.st_mtime);
}

int FdByteSource::waitForInput(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (!hasWaitMask_) return ::poll(&p, 1, timeoutMs);
  timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  return ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &timeout, &waitMask_);
}

bool FdByteSource::fill(int timeoutMs) {
  if (pos_ < size_ || ended_) return true;
  if (timeoutMs >= 0 || hasWaitMask_) {
    int r;
    while ((r = waitForInput(timeoutMs)) < 0 && errno == EINTR) interrupted();
    if (r == 0) return false;
  }
  ssize_t n;
  for (;;) {
    n = ::read(fd_, buffer_, sizeof buffer_);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (errno == EINTR) {
      interrupted();
    } else {
      // A non-blocking descriptor: wait for input instead of taking this as the end.
      if (waitForInput(-1) < 0 && errno == EINTR) interrupted();
    }
  }
  if (n <= 0) {
    ended_ = true;
    return true;
  }
  size_ = static_cast<int>(n);
  pos_ = 0;
  return true;
}

int FdByteSource::get() {
  fill(-1);
  if (pos_ < size_) return buffer_[pos_++];
  return -1;
}

int FdByteSource::peek(int timeoutMs) {
  if (!fill(timeoutMs)) return -1;
  if (pos_ < size_) return buffer_[pos_];
  return -1;
}

bool FdByteSource::ready() { return fill(0); }

void FdByteSource::waitReady() { fill(-1); }

void StreamDisplay::snapshot(const ConsoleModel& model) {
  const std::string text = screenSnapshot(model);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace ts
