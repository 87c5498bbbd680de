#include "store/record_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "store/sealed_record.h"

namespace ts::trust {

bool ownerTrusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::optional<std::string> recordProblem(const struct stat& st, const std::string& path) {
  const std::string distrust = path + " is not trusted: ";
  if (!S_ISREG(st.st_mode)) return distrust + "it is not a regular file";
  if (!ownerTrusted(st.st_uid)) {
    return distrust + "it belongs to user " + std::to_string(st.st_uid) + ", not to the running user (" +
           std::to_string(::geteuid()) + ") or root";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return distrust + "others may write it";
  return std::nullopt;
}

int openRecord(FileOps& ops, const std::string& path, std::string* problem) {
  const int fd = ops.open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd == -ELOOP) {
    if (problem) *problem = path + " is not trusted: it is a symbolic link";
    return -EPERM;
  }
  if (fd < 0) return fd;
  struct stat st {};
  if (const int r = ops.fstat(fd, st); r < 0) {
    ops.close(fd);
    return r;
  }
  if (auto why = recordProblem(st, path)) {
    ops.close(fd);
    if (problem) *problem = *why;
    return -EPERM;
  }
  return fd;
}

std::optional<std::string> recordsProblem(FileOps& ops, const std::string& workDir) {
  for (const std::string_view name : {CommitRecordName, LogSkipName}) {
    std::string problem;
    const int fd = openRecord(ops, record::inDir(workDir, name), &problem);
    if (fd >= 0) ops.close(fd);
    if (!problem.empty()) return problem;
  }
  return std::nullopt;
}

LinkWalk walkLinks(FileOps& ops, const std::string& path) {
  LinkWalk walk{path, false};
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (ops.lstat(walk.end, st) != 0 || !S_ISLNK(st.st_mode)) return walk;
    if (!ownerTrusted(st.st_uid)) {
      walk.stoppedAtUntrusted = true;
      walk.owner = st.st_uid;
      return walk;
    }
    std::string target;
    if (ops.readlink(walk.end, target) != 0 || target.empty()) return walk;
    if (target[0] != '/') {
      const std::size_t slash = walk.end.rfind('/');
      target = (slash == std::string::npos ? std::string() : walk.end.substr(0, slash + 1)) + target;
    }
    walk.end = target;
  }
  return walk;
}

std::optional<std::string> linkProblem(FileOps& ops, const std::string& path) {
  const LinkWalk walk = walkLinks(ops, path);
  if (!walk.stoppedAtUntrusted) return std::nullopt;
  return (walk.end == path ? path : path + " leads to " + walk.end + ", which") + " is a symbolic link of user " +
         std::to_string(walk.owner) + ", not of the running user or root: it is not followed";
}

std::optional<std::string> recordFilesProblem(const std::vector<NewFile>& files,
                                              const std::vector<std::string>& newNames) {
  for (const NewFile& f : files) {
    const bool known = std::find(newNames.begin(), newNames.end(), f.temp) != newNames.end();
    if (!known || f.temp != f.target + std::string(NewFileSuffix)) {
      return "it names " + f.target + ", which is no history file of this directory";
    }
  }
  return std::nullopt;
}

}  // namespace ts::trust
