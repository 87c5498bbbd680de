// What the commit and log cut tests share: a history saved with a log, and
// a commit stopped right after its commit point.
#pragma once

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "store/commit.h"
#include "store/faulty_file_ops.h"
#include "store/history_files.h"
#include "store/history_test_support.h"
#include "store/log_cut.h"

namespace ts::testing {

// Lines of 100 bytes, numbered.
inline std::string logLines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    char line[101];
    std::snprintf(line, sizeof line, "%-98d\r\n", i);
    text += line;
  }
  return text;
}

inline void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

inline LogIdentity identityOf(const std::string& path) {
  LogIdentity id;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_TRUE(fd >= 0 && identifyLog(fd, id));
  ::close(fd);
  return id;
}

inline std::uint64_t skipFor(const std::string& dir, const std::string& log) {
  PosixFileOps ops;
  const int fd = ::open(log.c_str(), O_RDONLY);
  const std::uint64_t skip = countedHeadToSkip(dir, ops, fd, identityOf(log)).value_or(~0ull);
  ::close(fd);
  return skip;
}

// Whether the file system of dir removes blocks at the front of a file.
inline bool canCollapse(const std::string& dir) {
  const std::string probe = dir + "/probe";
  writeFile(probe, std::string(3 * 65536, 'p'));
  const int fd = ::open(probe.c_str(), O_RDWR);
  const bool ok = ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, 65536) == 0;
  ::close(fd);
  std::filesystem::remove(probe);
  return ok;
}

// A history saved with a log: the old files, the log, and what a complete
// commit gives.
struct CommitCase : HistoryFixture {
  std::string oldImages[4];
  std::string newImages[4];
  std::string logPath = dir.file("WM.LOG");
  std::string counted = logLines(0, 100);  // 10000 bytes
  std::string appended = logLines(100, 20);

  CommitCase() {
    for (int i = 0; i < 4; ++i) oldImages[i] = randomBytes(kFileSize[i], 400 + i);
    writeAll(oldImages);
    loadAll();
    tables->echo.counts[7][CurrentColumn] = 0x0304;
    tables->aka.bytes[3][1] = 99;
    for (int i = 0; i < 4; ++i) newImages[i] = oldImages[i];
    newImages[0].replace(7 * 59 + 33 + 24, 2, "\x04\x03");
    newImages[3].replace(3 * 77 + 25, 4, std::string("\x63\0\0\0", 4));
    writeFile(logPath, counted);
  }
  LogCut cut() const { return LogCut{logPath, identityOf(logPath), counted.size(), std::nullopt}; }
  std::optional<std::string> saveWith(FileOps& ops) {
    HistorySave save(dir.path(), ops);
    saveAll(save);
    save.cutLog(cut());
    append(logPath, appended);  // the mail processor writes on meanwhile
    return save.commit();
  }
  bool historyIs(const std::string (&images)[4]) const {
    for (int i = 0; i < 4; ++i) {
      if (read(i) != images[i]) return false;
    }
    return true;
  }
  // What the next pass reads of the log.
  std::string uncounted() const { return readFile(logPath).substr(skipFor(dir.path(), logPath)); }
  std::vector<std::string> names() const { return directoryNames(dir.path()); }
};

inline const std::vector<std::string> kSettled = {"WM.LOG", "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT", "WMUPLHIS.DAT",
                                           "ZRTSKIP.DAT"};

// A commit stopped right after its commit point (the first history file
// cannot be put in place), for the recovery tests.
struct InterruptedCommit : CommitCase {
  InterruptedCommit() {
    FaultyFileOps ops;
    ops.failOn(Op::Rename, 2, EIO);
    const auto message = saveWith(ops);
    EXPECT_TRUE(message && message->find("the next run completes the save") != std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("ZRTCOMIT.DAT")));
    EXPECT_TRUE(historyIs(oldImages));
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : names()) files[name] = readFile(dir.file(name));
    return files;
  }
};

}  // namespace ts::testing
