#include "store/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace ts {

DirectoryLock::DirectoryLock(std::string workDir, LockWait wait)
    : workDir_(std::move(workDir)), wait_(std::move(wait)) {}

DirectoryLock::DirectoryLock(std::string workDir) : workDir_(std::move(workDir)) {
  wait_.notice = [](const std::string& text) { std::fprintf(stderr, "p_zrt: %s\n", text.c_str()); };
  failure_ = acquire();
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

void DirectoryLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

std::optional<std::string> DirectoryLock::acquire() {
  if (held_ || fd_ >= 0) return std::nullopt;
  fd_ = ::open(workDir_.empty() ? "." : workDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {  // no locks here (some network file systems): as before, unlocked
      ::close(fd_);
      fd_ = -1;
      return std::nullopt;
    }
    const std::optional<pid_t> holder = flockHolder(fd_);
    const std::string who = holder ? "another run (process " + std::to_string(*holder) + ")" : "another run";
    const std::string dir = workDir_.empty() ? "the current directory" : workDir_;
    if (!told) {
      told = true;
      if (wait_.notice) {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(wait_.limit).count();
        wait_.notice("waiting for " + who + " to finish in " + dir + " (at most " +
                     (minutes > 0 ? std::to_string(minutes) + " minutes" :
                                    std::to_string(wait_.limit.count()) + " ms") + ")");
      }
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= wait_.limit) {
      ::close(fd_);
      fd_ = -1;
      return "gave up waiting for " + who + " to finish in " + dir + "; nothing was changed";
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait_.poll, wait_.limit - waited));
  }
}

std::optional<pid_t> flockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952777 0 EOF";
  // those of waiters have "->" after the number.
  std::ifstream locks("/proc/locks");
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, advisory, mode, pid, file;
    if (!(in >> number >> kind) || kind != "FLOCK") continue;
    if (!(in >> advisory >> mode >> pid >> file) || file != want) continue;
    try {
      return static_cast<pid_t>(std::stol(pid));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace ts
