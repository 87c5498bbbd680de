// The commit of a storing run: the counted log head goes with the new
// history files, an interrupted commit is completed by the next run, and a
// commit whose own files are damaged is left alone.
#include "store/commit.h"
#include "store/log_cut.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/commit_test_support.h"
#include "store/faulty_file_ops.h"
#include "store/history_files.h"
#include "store/history_test_support.h"

namespace ts {
namespace {

using namespace ts::testing;

TEST(Commit, TheLogIsCheckedBeforeTheCommitPoint) {
  // Cut by someone else since the pass: nothing is saved.
  CommitCase c;
  HistorySave save(c.dir.path());
  c.saveAll(save);
  save.cutLog(c.cut());
  writeFile(c.logPath, "short");
  EXPECT_EQ(save.commit(), "the log " + c.logPath + " was cut since it was read; nothing was saved");
  EXPECT_TRUE(c.historyIs(c.oldImages));
  EXPECT_EQ(readFile(c.logPath), "short");
  EXPECT_EQ(c.names(), std::vector<std::string>(kSettled.begin(), kSettled.end() - 1));

  PosixFileOps ops;
  EXPECT_EQ(checkLogCanBeCut(ops, c.dir.path()), "cannot empty the log " + c.dir.path() + ": Is a directory");
  ::mkfifo(c.dir.file("fifo").c_str(), 0644);
  EXPECT_EQ(checkLogCanBeCut(ops, c.dir.file("fifo")),
            "cannot empty the log " + c.dir.file("fifo") + ": it is not a regular file");
  EXPECT_EQ(checkLogCanBeCut(ops, c.logPath), std::nullopt);
}

TEST(Commit, TheNextRunCompletesAnInterruptedCommit) {
  InterruptedCommit c;
  append(c.logPath, "more\r\n");
  PosixFileOps ops;
  EXPECT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
  EXPECT_TRUE(c.historyIs(c.newImages));
  EXPECT_EQ(c.uncounted(), c.appended + "more\r\n");
  EXPECT_EQ(c.names(), kSettled);
  // Done once: a second recovery changes nothing.
  const auto settled = c.snapshot();
  EXPECT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
  EXPECT_EQ(c.snapshot(), settled);
}

// The recovery ends abruptly before each of its calls in turn; the run
// after it completes the commit all the same.
TEST(Commit, ARecoveryInterruptedAtAnyStepIsCompletedByTheNext) {
  int calls = 0;
  {
    InterruptedCommit c;
    FaultyFileOps counting;
    ASSERT_EQ(recoverHistory(c.dir.path(), counting), std::nullopt);
    calls = counting.calls;
  }
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE(::testing::Message() << "crash before call " << k);
    InterruptedCommit c;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyFileOps ops;
      ops.crashAt = k;
      recoverHistory(c.dir.path(), ops);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    PosixFileOps ops;
    ASSERT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
    EXPECT_TRUE(c.historyIs(c.newImages));
    EXPECT_EQ(c.uncounted(), c.appended);
    EXPECT_EQ(c.names(), kSettled);
  }
}

TEST(Commit, ACommitWhoseFilesAreDamagedIsLeftAloneWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(InterruptedCommit&)> damage;
    std::string named;  // the file the message names
  };
  const std::vector<Case> cases = {
      {"a new file changed",
       [](InterruptedCommit& c) {
         std::string bytes = readFile(c.dir.file("WMUPLHIS.DAT.new"));
         bytes[100] ^= 1;
         writeFile(c.dir.file("WMUPLHIS.DAT.new"), bytes);
       },
       "WMUPLHIS.DAT.new is damaged"},
      {"a new file lost",
       [](InterruptedCommit& c) { std::filesystem::remove(c.dir.file("WMAKAHIS.DAT.new")); },
       "WMAKAHIS.DAT is damaged"},
      {"a new file lost and its target gone",
       [](InterruptedCommit& c) {
         std::filesystem::remove(c.dir.file("WMAKAHIS.DAT.new"));
         std::filesystem::remove(c.dir.file("WMAKAHIS.DAT"));
       },
       "WMAKAHIS.DAT is missing"},
      {"the record changed",
       [](InterruptedCommit& c) {
         std::string text = readFile(c.dir.file("ZRTCOMIT.DAT"));
         text[text.find("file ") + 5] ^= 1;
         writeFile(c.dir.file("ZRTCOMIT.DAT"), text);
       },
       "the record is damaged"},
      {"the record cut short",
       [](InterruptedCommit& c) {
         std::filesystem::resize_file(c.dir.file("ZRTCOMIT.DAT"), 60);
       },
       "the record is damaged"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    InterruptedCommit c;
    k.damage(c);
    const auto before = c.snapshot();
    PosixFileOps ops;
    const auto message = recoverHistory(c.dir.path(), ops);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("the interrupted save recorded in " + c.dir.file("ZRTCOMIT.DAT") +
                                 " cannot be completed: ", 0), 0u) << *message;
    EXPECT_NE(message->find(k.named + "; nothing was changed"), std::string::npos) << *message;
    EXPECT_EQ(c.snapshot(), before);
  }
}

TEST(Commit, ALinkedHistoryFileIsSavedThroughTheLinkWithItsModeKept) {
  CommitCase c;
  TempDir shared;
  for (int i : {0, 2}) {
    std::filesystem::rename(c.path(i), shared.file(kNames[i]));
    ::chmod(shared.file(kNames[i]).c_str(), 0640);
  }
  std::filesystem::create_symlink(shared.file(kNames[0]), c.path(0));
  std::filesystem::create_symlink(std::string("../") + std::filesystem::path(shared.path()).filename().string() +
                                      "/" + kNames[2],
                                  c.path(2));  // relative to the link's directory
  ::chmod(c.path(1).c_str(), 0600);
  PosixFileOps ops;
  ASSERT_EQ(c.saveWith(ops), std::nullopt);
  for (int i : {0, 2}) {
    EXPECT_TRUE(std::filesystem::is_symlink(c.path(i))) << kNames[i];
    EXPECT_TRUE(readFile(shared.file(kNames[i])) == c.newImages[i]) << kNames[i];
    struct stat st {};
    ::stat(shared.file(kNames[i]).c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << kNames[i];
  }
  struct stat st {};
  ::stat(c.path(1).c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(directoryNames(shared.path()), (std::vector<std::string>{kNames[2], kNames[0]}));
  EXPECT_EQ(c.names(), kSettled);
}

TEST(Commit, NewFilesGetTheUmaskAndTheEchoFileTheTimeAskedFor) {
  HistoryFixture f;
  const mode_t old = ::umask(027);
  f.createAll();
  ::umask(old);
  struct stat st {};
  ::stat(f.path(3).c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_EQ(f.loadAll(), std::nullopt);
  HistorySave save(f.dir.path());
  f.saveAll(save);
  save.setEchoHistoryTime(1234567890);
  ASSERT_EQ(save.commit(), std::nullopt);
  ::stat(f.path(0).c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1234567890);
  ::stat(f.path(3).c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

// The calls of a user who may not give a file to another owner.
struct NotTheOwnerFileOps : PosixFileOps {
  int fchown(int fd, uid_t owner, gid_t group) override {
    if (owner != static_cast<uid_t>(-1)) return -EPERM;
    return PosixFileOps::fchown(fd, owner, group);
  }
};

TEST(Commit, AUserWhoCannotKeepTheOwnerKeepsTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  CommitCase c;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::chown(c.path(i).c_str(), 1234, 5678), 0);
  {
    PosixFileOps ops;
    HistorySave save(c.dir.path(), ops);
    c.saveAll(save);
    ASSERT_EQ(save.commit(), std::nullopt);
  }
  struct stat st {};
  ::stat(c.path(1).c_str(), &st);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);

  NotTheOwnerFileOps notOwner;
  HistorySave save(c.dir.path(), notOwner);
  c.saveAll(save);
  ASSERT_EQ(save.commit(), std::nullopt);
  ::stat(c.path(1).c_str(), &st);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_gid, 5678u);
}

}  // namespace
}  // namespace ts
