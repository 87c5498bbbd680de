// An exclusive lock on the working directory (flock on the directory
// itself), so that two runs in one directory never load, count and save
// over each other. The recovery, the creation and the save expect their
// caller to hold it. A run holds it from before its recovery to its end,
// except while it waits for the operator without having counted for a save
// (help screen, reset prompt, the summary of a run that stores nothing).
//
// A run that finds the directory locked says at once that it waits, with
// the process id of the holder where /proc/locks names it, and gives up
// after the wait limit (10 minutes).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ts {

struct LockWait {
  std::chrono::milliseconds limit = std::chrono::minutes(10);
  std::chrono::milliseconds poll = std::chrono::milliseconds(100);
  // Told once per wait, at its start.
  std::function<void(const std::string&)> notice;
};

class DirectoryLock {
 public:
  // Does not lock yet: see acquire().
  DirectoryLock(std::string workDir, LockWait wait);
  // Locks at once, waiting as acquire() does with the default limit and the
  // notice on standard error; failure() then holds a wait given up.
  explicit DirectoryLock(std::string workDir);
  const std::optional<std::string>& failure() const { return failure_; }
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock, waiting up to the limit; nothing once held, otherwise
  // the message of a wait given up. A directory that cannot be opened is
  // not locked (as before: the run goes on and fails where it reads).
  std::optional<std::string> acquire();
  void release();
  bool held() const { return held_; }

 private:
  std::string workDir_;
  LockWait wait_;
  int fd_ = -1;
  bool held_ = false;
  std::optional<std::string> failure_;
};

// The process that holds a flock on the open file fd, as /proc/locks names
// it (nothing where it does not).
std::optional<pid_t> flockHolder(int fd);

}  // namespace ts
