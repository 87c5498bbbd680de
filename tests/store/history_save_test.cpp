// Saving is all or nothing: a failed or interrupted save leaves every old
// history file whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "store/faulty_file_ops.h"
#include "store/history_files.h"
#include "store/history_test_support.h"

namespace ts {
namespace {

using namespace ts::testing;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool namesAHistoryFile(const std::string& text) {
  for (const char* name : kNames) {
    if (contains(text, name)) return true;
  }
  return false;
}

// Old files of random bytes, loaded, with a change in every table, and the
// files a complete save of that gives.
struct SaveCase : HistoryFixture {
  std::string oldImages[4];
  std::string newImages[4];

  SaveCase() {
    for (int i = 0; i < 4; ++i) oldImages[i] = randomBytes(kFileSize[i], 300 + i);
    writeAll(oldImages);
    loadAll();
    tables->echo.counts[1][CurrentColumn] = 0x0102;
    tables->uplink.bytes[2][CurrentColumn] = 0x03040506;
    tables->downlink.bytes[3][1] = 7;
    tables->aka.addresses[4].assign("2:240/5400");
    for (int i = 0; i < 4; ++i) newImages[i] = oldImages[i];
    newImages[0].replace(1 * 59 + 33 + 24, 2, "\x02\x01");
    newImages[1].replace(2 * 77 + 25 + 48, 4, "\x06\x05\x04\x03");
    newImages[2].replace(3 * 77 + 25, 4, std::string("\x07\0\0\0", 4));
    newImages[3][4 * 77] = 10;
    newImages[3].replace(4 * 77 + 1, 10, "2:240/5400");
  }

  void restoreOldFiles() {
    for (const std::string& name : directoryNames(dir.path())) std::filesystem::remove(dir.file(name));
    writeAll(oldImages);
  }
  bool allOld() const {
    for (int i = 0; i < 4; ++i) {
      if (read(i) != oldImages[i]) return false;
    }
    return directoryNames(dir.path()).size() == 4;
  }
  bool allNew(bool leftoversAllowed = false) const {
    for (int i = 0; i < 4; ++i) {
      if (read(i) != newImages[i]) return false;
    }
    return leftoversAllowed || directoryNames(dir.path()).size() == 4;
  }
  std::optional<std::string> saveWith(FileOps& ops) {
    HistorySave save(dir.path(), ops);
    saveAll(save);
    return save.commit();
  }
};

TEST(HistorySave, ACompleteSaveWritesEveryFile) {
  SaveCase c;
  PosixFileOps ops;
  EXPECT_EQ(c.saveWith(ops), std::nullopt);
  EXPECT_TRUE(c.allNew());
}

// WMLOGHIS.DAT takes the time it is given (the rollover reads it later);
// the node files and a save without a time keep the time of the write.
TEST(HistorySave, EchoHistoryTakesTheTimeItIsGiven) {
  const std::time_t given = 1796082600;  // 2026-11-30 23:50 UTC
  for (const bool withTime : {true, false}) {
    SaveCase c;
    PosixFileOps ops;
    const std::time_t before = std::time(nullptr);
    {
      HistorySave save(c.dir.path(), ops);
      if (withTime) save.setEchoHistoryTime(given);
      c.saveAll(save);
      ASSERT_EQ(save.commit(), std::nullopt);
    }
    EXPECT_TRUE(c.allNew());
    const auto mtime = [&](int index) {
      struct stat st {};
      EXPECT_EQ(::stat(c.path(index).c_str(), &st), 0);
      return st.st_mtime;
    };
    if (withTime) {
      EXPECT_EQ(mtime(0), given);
    } else {
      EXPECT_GE(mtime(0), before - 1);
    }
    for (int i = 1; i < 4; ++i) EXPECT_GE(mtime(i), before - 1) << kNames[i];
  }
}

TEST(HistorySave, ShortWritesAreContinued) {
  SaveCase c;
  FaultyFileOps ops;
  ops.writeLimit = 1000;
  EXPECT_EQ(c.saveWith(ops), std::nullopt);
  EXPECT_TRUE(c.allNew());
  EXPECT_GT(ops.counts[Op::Write], 4 + 47);
}

bool completesLater(const std::string& message) { return contains(message, "; the next run completes the save"); }

// Every call of a complete save, made to fail in turn: either the save
// reports the failure and all old files are as they were, or the failed
// call did not matter and all new files are in place, or the failure came
// after the commit point, and the next run's recovery puts all new files in
// place. Never a mix, never a file left beside them.
TEST(HistorySave, AFailureAtAnyStepKeepsEveryOldFileOrCompletesLater) {
  std::map<Op, int> calls;
  {
    SaveCase c;
    FaultyFileOps counting;
    ASSERT_EQ(c.saveWith(counting), std::nullopt);
    calls = counting.counts;
  }
  ASSERT_EQ(calls[Op::Create], 5);  // four new files and the commit record
  ASSERT_EQ(calls[Op::Rename], 5);  // the record (the commit point), then the four files
  // Calls that must fail the save before its commit point: checking or
  // reading an old file, creating, writing, flushing a new one, writing the
  // record and putting it in place.
  const std::set<std::pair<Op, int>> mustFail = {
      {Op::Open, 1},  {Op::Open, 2},  {Op::Open, 3},  {Op::Open, 4},  {Op::Create, 1}, {Op::Create, 4},
      {Op::Create, 5}, {Op::Fstat, 1}, {Op::Fstat, 4}, {Op::Pread, 1}, {Op::Pread, 8},  {Op::Write, 1},
      {Op::Write, 2}, {Op::Write, 4}, {Op::Write, 5}, {Op::Fsync, 1}, {Op::Fsync, 4},  {Op::Fsync, 5},
      {Op::Rename, 1},
  };
  int failedBefore = 0, failedAfter = 0;
  for (const auto& [op, count] : calls) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(::testing::Message() << opName(op) << " #" << k);
      SaveCase c;
      FaultyFileOps ops;
      ops.failOn(op, k, ENOSPC);
      const auto message = c.saveWith(ops);
      if (message && !completesLater(*message)) {
        ++failedBefore;
        EXPECT_TRUE(c.allOld());
        EXPECT_TRUE(contains(*message, std::strerror(ENOSPC))) << *message;
        EXPECT_TRUE(namesAHistoryFile(*message) || contains(*message, "ZRTCOMIT")) << *message;
        EXPECT_EQ(c.options.keepLog, op == Op::Open && k == 1);
      } else {
        if (message) {
          ++failedAfter;
          EXPECT_TRUE(contains(*message, std::strerror(ENOSPC))) << *message;
          PosixFileOps posix;
          EXPECT_EQ(recoverHistory(c.dir.path(), posix), std::nullopt);
        }
        EXPECT_TRUE(c.allNew());
      }
      EXPECT_TRUE((message && !completesLater(*message)) || mustFail.count({op, k}) == 0);
    }
  }
  EXPECT_GE(failedBefore, static_cast<int>(mustFail.size()));
  EXPECT_GE(failedAfter, 4);  // a failed rename of each history file
}

TEST(HistorySave, MessagesNameTheFileAndTheReason) {
  struct Case {
    Op op;
    int k;
    std::string message;  // with the directory in front of the file name
  };
  const std::vector<Case> cases = {
      {Op::Open, 1, "cannot open WMLOGHIS.DAT for the save: No space left on device"},
      {Op::Write, 2, "cannot write WMUPLHIS.DAT: No space left on device"},
      {Op::Fsync, 3, "cannot flush WMDNLHIS.DAT: No space left on device"},
      {Op::Create, 5, "cannot create ZRTCOMIT.TMP: No space left on device; nothing was saved"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    SaveCase c;
    FaultyFileOps ops;
    ops.failOn(k.op, k.k, ENOSPC);
    const auto message = c.saveWith(ops);
    ASSERT_TRUE(message);
    const std::size_t name = std::min(k.message.find("WM"), k.message.find("ZRT"));
    EXPECT_EQ(*message, k.message.substr(0, name) + c.dir.path() + "/" + k.message.substr(name));
    EXPECT_TRUE(c.allOld());
  }
}

TEST(HistorySave, AnEchoFileThatCannotBeOpenedSetsKeepLogAndChangesNothing) {
  SaveCase c;
  std::filesystem::remove(c.path(0));
  std::filesystem::create_directory(c.path(0));
  HistorySave save(c.dir.path());
  c.saveAll(save);
  EXPECT_TRUE(c.options.keepLog);
  EXPECT_EQ(save.commit(), "cannot open " + c.path(0) + " for the save: Is a directory");
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(c.read(i) == c.oldImages[i]);
  EXPECT_EQ(directoryNames(c.dir.path()).size(), 4u);
  // The save line is still shown, as after any open.
  EXPECT_EQ(screenLines(c.screen.console).back(), "write aka data - pls wait");
}

TEST(HistorySave, AFileThatChangedSizeSinceTheLoadIsNotReplaced) {
  SaveCase c;
  std::filesystem::resize_file(c.path(2), 77);
  PosixFileOps ops;
  EXPECT_EQ(c.saveWith(ops), c.path(2) + " has 77 bytes, expected 4774");
  EXPECT_TRUE(c.read(0) == c.oldImages[0]);
  EXPECT_TRUE(c.read(1) == c.oldImages[1]);
  EXPECT_EQ(directoryNames(c.dir.path()).size(), 4u);
}

TEST(HistorySave, WithoutCommitNothingChangesAndNothingIsLeftBehind) {
  SaveCase c;
  {
    HistorySave save(c.dir.path());
    c.saveAll(save);
    EXPECT_EQ(directoryNames(c.dir.path()).size(), 8u);  // the new files beside the old ones
  }
  EXPECT_TRUE(c.allOld());
}

// The process ends abruptly before each call of a save in turn; then the
// next run's recovery. Every history file is then old, or every one is
// new, and nothing is left beside them.
TEST(HistorySave, ACrashAtAnyStepLeavesTheOldOrTheNewSet) {
  int calls = 0;
  {
    SaveCase c;
    FaultyFileOps counting;
    ASSERT_EQ(c.saveWith(counting), std::nullopt);
    calls = counting.calls;
  }
  SaveCase c;
  int sawOld = 0, sawNew = 0;
  for (int k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE(::testing::Message() << "crash before call " << k);
    c.restoreOldFiles();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyFileOps ops;
      ops.crashAt = k;
      HistorySave* save = new HistorySave(c.dir.path(), ops);  // never destroyed: a crash cleans nothing up
      c.saveAll(*save);
      save->commit();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    PosixFileOps posix;
    ASSERT_EQ(recoverHistory(c.dir.path(), posix), std::nullopt);
    const bool isOld = c.allOld(), isNew = c.allNew();
    EXPECT_TRUE(isOld || isNew);
    sawOld += isOld;
    sawNew += isNew;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace ts
