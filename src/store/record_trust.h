// What a run trusts in a working directory that others may write to (a
// group-writable directory): the commit record and the record of counted
// heads only when the running user or root owns them and no one else may
// write them, never through a symbolic link; a history file's symbolic link
// only when the running user or root owns it; and in a commit record only
// the new files of the history files (beside the targets of their links).
// Without these checks one member of a group could make another user's run
// (root's) overwrite or truncate any file that user may write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "store/commit.h"
#include "store/file_ops.h"

namespace ts::trust {

// The running user (effective) or root.
bool ownerTrusted(uid_t owner);

// Why a record with this status is not trusted, or nothing.
std::optional<std::string> recordProblem(const struct stat& st, const std::string& path);

// Opens a record for reading without following a symbolic link and checks
// the open file: the descriptor, or the negated errno value. A record that
// exists but is not trusted is closed again: -EPERM, and problem says why.
int openRecord(FileOps& ops, const std::string& path, std::string* problem = nullptr);

// The records of the working directory that exist and are not trusted.
std::optional<std::string> recordsProblem(FileOps& ops, const std::string& workDir);

// Where a chain of symbolic links ends: the first path that is no link (or
// whose link cannot be read), or the first link whose owner is not trusted.
struct LinkWalk {
  std::string end;
  bool stoppedAtUntrusted = false;
  uid_t owner = 0;  // of that link
};
LinkWalk walkLinks(FileOps& ops, const std::string& path);

// A history file's chain of symbolic links with a link not to be followed.
std::optional<std::string> linkProblem(FileOps& ops, const std::string& path);

// The files a commit record names: each must be the new file of a history
// file (one of newNames, each "<target>.new") and its target.
std::optional<std::string> recordFilesProblem(const std::vector<NewFile>& files,
                                              const std::vector<std::string>& newNames);

}  // namespace ts::trust
