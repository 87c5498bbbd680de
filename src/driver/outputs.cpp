#include "driver/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "console/memory_platform.h"
#include "console/real_platform.h"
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

// The directory part (with its "/") and the name of a path.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A name that a save in flight uses in the working directory: the commit
// record and the remembered log head with any extension, a new version of a
// file, and the archive with its journal files. Case is ignored: on a file
// system that ignores it, these are the same files.
std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool savesName(std::string_view name) {
  const std::string upper = upperCase(name);
  auto stem = [](std::string_view recordName) { return std::string(recordName.substr(0, recordName.find('.') + 1)); };
  const std::string newSuffix = upperCase(NewFileSuffix);
  // The archive, its journal, and the rows on their way into it.
  const std::string archive(ArchiveName);
  return upper.starts_with(stem(CommitRecordName)) || upper.starts_with(stem(LogSkipName)) ||
         upper.ends_with(newSuffix) || upper == archive || upper.starts_with(archive + "-") ||
         upper == ArchivePayloadName || upper == ArchivePendingName;
}

bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    // A fifo or a device is never written: a fifo without a reader would
    // hold the run forever, and what a device takes is not a file.
    if (!S_ISREG(st.st_mode)) return "cannot write " + path + ": it is not a regular file (a fifo or a device)";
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

std::optional<ArchiveFigures> archiveForPage(const std::string& workDir, std::vector<std::string>& messages) {
  std::optional<std::string> failure;
  auto figures = readArchiveFigures(workDir, failure);
  if (failure) messages.push_back(*failure + "; the page shows the history files alone");
  return figures;
}

KeptFiles filesToKeep(const std::string& workDir, const std::string& logPath) {
  KeptFiles keep{workDir, {}};
  PosixFileOps ops;
  for (std::string_view name : kHistoryFileNames) {
    const std::string path = workPath(workDir, name);
    keep.files.push_back(path);
    keep.files.push_back(path + std::string(NewFileSuffix));
    // A history file that is a link is saved where the link leads.
    keep.files.push_back(followLinks(ops, path));
    keep.files.push_back(newFileFor(ops, path));
  }
  if (!logPath.empty()) keep.files.push_back(logPath);
  return keep;
}

bool isKeptFile(const std::string& target, const KeptFiles& keep) {
  const std::string where = resolvedPath(target);
  const std::string workDir = resolvedPath(keep.workDir.empty() ? "." : keep.workDir);
  const auto [directory, name] = splitPath(where);
  if (directory == workDir + (workDir.ends_with('/') ? "" : "/") && savesName(name)) return true;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  for (const std::string& path : keep.files) {
    if (resolvedPath(path) == where || (exists && sameFile(st, path))) return true;
  }
  if (!exists) return false;
  // A hard link elsewhere to a file of a save in flight.
  DIR* dir = ::opendir(workDir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (savesName(entry->d_name) && sameFile(st, workPath(keep.workDir, entry->d_name))) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::vector<std::string> writeOutputs(const OutputTargets& targets, const StatisticsTables& tables,
                                      const ExportInput& input, const KeptFiles& keep) {
  std::vector<std::string> failures;
  auto write = [&](const std::string& target, std::string (*render)(const StatisticsTables&, const ExportInput&)) {
    if (target.empty()) return;
    const std::string content = render(tables, input);
    if (target == "-") {
      if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() || std::fflush(stdout) != 0) {
        failures.push_back("cannot write to standard output: " + reason(errno));
      }
      return;
    }
    if (isKeptFile(target, keep)) {
      failures.push_back("not writing " + target + ": it is a file of the history, its save, the archive or the log");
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
                                       const std::string& workDir, const PostSettings& post, const Clock* clock) {
  OutputsOutcome outcome;
  auto tables = std::make_unique<StatisticsTables>();
  std::optional<ExportInput> input;
  {
    PosixFileOps ops;
    const DirectoryLock lock(workDir);
    std::optional<std::string> failure = lock.failure();
    if (!failure) failure = recoverHistory(workDir, ops, &outcome.messages);
    if (!failure) failure = loadStoredHistory(workDir, *tables);
    if (failure) {
      outcome.messages.push_back(*failure + "; no output was written");
      outcome.exitCode = 1;
      return outcome;
    }
    const std::string echoPath = workPath(workDir, kHistoryFileNames[EchoHistory]);
    readHistoryDate(*tables, fileDates, echoPath);
    input = ExportInput{monthInProgress(*tables), tables->months.historyTime, std::nullopt};
    if (!targets.html.empty()) input->archive = archiveForPage(workDir, outcome.messages);
  }
  // The lock is released: a reader that is slow to take the output (a pipe,
  // a slow disk) never holds up the next run.
  const KeptFiles keep = filesToKeep(workDir, workPath(workDir, "WM.LOG"));
  for (std::string& failure : writeOutputs(targets, *tables, *input, keep)) {
    outcome.messages.push_back(std::move(failure));
  }
  if (post.enabled()) {
    const RealClock realClock;
    const LocalTime now = (clock ? *clock : static_cast<const Clock&>(realClock)).now();
    if (auto failure = writePost(post, *tables, now)) outcome.messages.push_back(*failure);
  }
  outcome.exitCode = outcome.messages.empty() ? 0 : 1;
  return outcome;
}

}  // namespace ts
