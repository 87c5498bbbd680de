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

// Every call of a complete save, made to fail in turn: either the save
// reports the failure and all old files are as they were, or the failed
// call did not matter and all new files are in place.
TEST(HistorySave, AFailureAtAnyStepKeepsEveryOldFile) {
  std::map<Op, int> calls;
  {
    SaveCase c;
    FaultyFileOps counting;
    ASSERT_EQ(c.saveWith(counting), std::nullopt);
    calls = counting.counts;
  }
  ASSERT_EQ(calls[Op::Exchange], 4);
  ASSERT_EQ(calls[Op::Create], 4);
  // Calls that must fail the save: creating, writing, flushing a new file,
  // checking or reading the old one, putting a new one in place.
  const std::set<std::pair<Op, int>> mustFail = {
      {Op::Open, 1},     {Op::Open, 2},     {Op::Open, 3},     {Op::Open, 4},     {Op::Create, 1},
      {Op::Create, 4},   {Op::Fstat, 1},    {Op::Fstat, 4},    {Op::Pread, 1},    {Op::Pread, 8},
      {Op::Write, 1},    {Op::Write, 2},    {Op::Write, 4},    {Op::Fsync, 1},    {Op::Fsync, 4},
      {Op::Exchange, 1}, {Op::Exchange, 2}, {Op::Exchange, 3}, {Op::Exchange, 4},
  };
  int failed = 0;
  for (const auto& [op, count] : calls) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(::testing::Message() << opName(op) << " #" << k);
      SaveCase c;
      FaultyFileOps ops;
      ops.failOn(op, k, ENOSPC);
      const auto message = c.saveWith(ops);
      if (message) {
        ++failed;
        EXPECT_TRUE(c.allOld());
        EXPECT_TRUE(contains(*message, std::strerror(ENOSPC))) << *message;
        EXPECT_TRUE(namesAHistoryFile(*message)) << *message;
        EXPECT_EQ(c.options.keepLog, op == Op::Open && k == 1);
      } else {
        // An old file that could not be removed after the swap stays beside the new one.
        EXPECT_TRUE(c.allNew(op == Op::Unlink));
      }
      EXPECT_EQ(message.has_value() || mustFail.count({op, k}) == 0, true);
    }
  }
  EXPECT_GE(failed, static_cast<int>(mustFail.size()));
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
      {Op::Exchange, 4, "cannot replace WMAKAHIS.DAT: No space left on device"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    SaveCase c;
    FaultyFileOps ops;
    ops.failOn(k.op, k.k, ENOSPC);
    const auto message = c.saveWith(ops);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, k.message.substr(0, k.message.find("WM")) + c.dir.path() + "/" +
                            k.message.substr(k.message.find("WM")));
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

TEST(HistorySave, WhereNamesCannotBeSwappedTheNewFilesAreRenamed) {
  SaveCase c;
  FaultyFileOps ops;
  ops.failOn(Op::Exchange, 1, EINVAL);
  EXPECT_EQ(c.saveWith(ops), std::nullopt);
  EXPECT_TRUE(c.allNew());
  EXPECT_EQ(ops.counts[Op::Rename], 4);

  // A rename failing part-way cannot put the renamed files back; the message says so.
  SaveCase d;
  FaultyFileOps failing;
  failing.failOn(Op::Exchange, 1, EINVAL);
  failing.failOn(Op::Rename, 2, EINVAL);
  const auto message = d.saveWith(failing);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "cannot replace " + d.path(1) + ": Invalid argument; " + d.path(0) + " was already replaced");
  EXPECT_TRUE(d.read(0) == d.newImages[0]);
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(d.read(i) == d.oldImages[i]);
  EXPECT_EQ(directoryNames(d.dir.path()).size(), 4u);
}

TEST(HistorySave, AnOldFileThatCannotBePutBackIsKeptUnderItsNewName) {
  SaveCase c;
  FaultyFileOps ops;
  ops.failOn(Op::Exchange, 3, EIO);  // downlink fails ...
  ops.failOn(Op::Exchange, 4, EIO);  // ... and the uplink cannot be swapped back
  const auto message = c.saveWith(ops);
  ASSERT_TRUE(message);
  EXPECT_TRUE(contains(*message, "cannot replace " + c.path(2) + ": Input/output error; " + c.path(1) +
                                     " was already replaced, the old one is " + c.path(1) + ".new-"))
      << *message;
  EXPECT_TRUE(c.read(0) == c.oldImages[0]);
  EXPECT_TRUE(c.read(1) == c.newImages[1]);
  const std::string kept = message->substr(message->find("the old one is ") + 15);
  EXPECT_TRUE(readFile(kept) == c.oldImages[1]);
  EXPECT_TRUE(c.read(2) == c.oldImages[2]);
  EXPECT_TRUE(c.read(3) == c.oldImages[3]);
}

// The process ends abruptly before each call of a save in turn. Each
// history file is then either its old or its new version, never a mix, and
// the files go over in the order echo, uplink, downlink, AKA.
TEST(HistorySave, ACrashAtAnyStepLeavesEveryFileWhole) {
  int calls = 0;
  {
    SaveCase c;
    FaultyFileOps counting;
    ASSERT_EQ(c.saveWith(counting), std::nullopt);
    calls = counting.calls;
  }
  SaveCase c;
  int sawNew = 0;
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
    bool newSoFar = true;
    for (int i = 0; i < 4; ++i) {
      const std::string bytes = c.read(i);
      const bool isNew = bytes == c.newImages[i];
      EXPECT_TRUE(isNew || bytes == c.oldImages[i]) << kNames[i];
      EXPECT_TRUE(newSoFar || !isNew) << kNames[i] << " replaced before the one ahead of it";
      newSoFar = isNew;
      sawNew += isNew;
    }
  }
  EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace ts
