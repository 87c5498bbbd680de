// An exclusive lock on the working directory, held by a run from before its
// recovery to its end, so that two runs in one directory never load, count
// and save over each other: the second waits for the first. The recovery,
// the creation and the save expect their caller to hold it.
#pragma once

#include <string>

namespace ts {

class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& workDir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace ts
