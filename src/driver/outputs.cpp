#include "driver/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "console/memory_platform.h"
#include "store/commit.h"
#include "store/file_ops.h"
#include "store/history_files.h"
#include "store/rollover.h"

namespace ts {
namespace {

std::string reason(int error) { return std::strerror(error); }

// Writes the whole content; 0 or the errno value.
int writeContent(int fd, const std::string& content) {
  PosixFileOps ops;
  return -writeAll(ops, fd, content.data(), content.size());
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A path with its links and "." and ".." resolved, also where the file
// itself does not exist yet (then its directory is resolved).
std::string resolvedPath(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  std::free(real);
  if (resolved.back() != '/') resolved += '/';
  return resolved + name;
}

}  // namespace

std::optional<std::string> loadStoredHistory(const std::string& workDir, StatisticsTables& tables) {
  MemoryConsole silent;
  RunOptions quiet;
  quiet.quiet = true;
  for (const HistoryFile& file : kHistoryFiles) {
    if (auto failure = loadHistory(file, workDir, tables, quiet, silent.console)) return failure;
  }
  return std::nullopt;
}

std::optional<std::string> writeWholeFile(const std::string& path, const std::string& content) {
  auto failed = [&](int error) { return "cannot write " + path + ": " + reason(error); };
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  mode_t mode = newFileMode();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe cannot be replaced: write into it.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY);
      if (fd < 0) return failed(errno);
      const int error = writeContent(fd, content);
      if (::close(fd) != 0 && !error) return failed(errno);
      if (error) return failed(error);
      return std::nullopt;
    }
    mode = st.st_mode & 07777;
  }

  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = directory + "." + name + ".new-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(errno);
  int error = writeContent(fd, content);
  if (!error && ::fchmod(fd, mode) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return failed(error);
  }
  return std::nullopt;
}

std::vector<std::string> filesToKeep(const std::string& workDir, const std::string& logPath) {
  std::vector<std::string> keep;
  for (std::string_view name : kHistoryFileNames) {
    keep.push_back(workPath(workDir, name));
    keep.push_back(workPath(workDir, name) + ".new");
  }
  // The files a save keeps while it is in flight, and the remembered log head.
  for (std::string_view name : {CommitRecordName, CommitRecordTempName, LogSkipName, LogSkipTempName}) {
    keep.push_back(workPath(workDir, name));
  }
  if (!logPath.empty()) keep.push_back(logPath);
  return keep;
}

std::vector<std::string> writeOutputs(const OutputTargets& targets, const StatisticsTables& tables,
                                      const ExportInput& input, const std::vector<std::string>& keep) {
  std::vector<std::string> failures;
  auto kept = [&](const std::string& target) {
    const std::string where = resolvedPath(target);
    struct stat a {};
    const bool exists = ::stat(target.c_str(), &a) == 0;
    for (const std::string& path : keep) {
      if (resolvedPath(path) == where) return true;
      struct stat b {};
      if (exists && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    }
    return false;
  };
  auto write = [&](const std::string& target, std::string (*render)(const StatisticsTables&, const ExportInput&)) {
    if (target.empty()) return;
    const std::string content = render(tables, input);
    if (target == "-") {
      if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() || std::fflush(stdout) != 0) {
        failures.push_back("cannot write to standard output: " + reason(errno));
      }
      return;
    }
    if (kept(target)) {
      failures.push_back("not writing " + target + ": it is a file of the history, its save or the log");
      return;
    }
    if (auto failure = writeWholeFile(target, content)) failures.push_back(*failure);
  };
  write(targets.json, exportJson);
  write(targets.csv, exportCsv);
  write(targets.html, exportHtml);
  return failures;
}

OutputsOutcome writeOutputsFromHistory(const OutputTargets& targets, const FileDates& fileDates,
                                       const std::string& workDir) {
  OutputsOutcome outcome;
  auto tables = std::make_unique<StatisticsTables>();
  PosixFileOps ops;
  const DirectoryLock lock(workDir);
  std::optional<std::string> failure = lock.failure();
  if (!failure) failure = recoverHistory(workDir, ops);
  if (!failure) failure = loadStoredHistory(workDir, *tables);
  if (failure) {
    outcome.messages.push_back(*failure + "; no output was written");
    outcome.exitCode = 1;
    return outcome;
  }
  const std::string echoPath = workPath(workDir, kHistoryFileNames[EchoHistory]);
  readHistoryDate(*tables, fileDates, echoPath);
  const ExportInput input{monthInProgress(*tables), tables->months.historyTime};
  outcome.messages = writeOutputs(targets, *tables, input, filesToKeep(workDir));
  outcome.exitCode = outcome.messages.empty() ? 0 : 1;
  return outcome;
}

}  // namespace ts
