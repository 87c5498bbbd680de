// The log cut: the counted head goes, what is left of it is remembered and
// skipped, and the records find the log again by what it is.
#include "store/log_cut.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "store/commit_test_support.h"
#include "store/sealed_record.h"

namespace ts {
namespace {

using namespace ts::testing;

TEST(LogCut, RemovesTheCountedHeadAndRemembersWhatIsLeftOfIt) {
  CommitCase c;
  PosixFileOps ops;
  ASSERT_EQ(c.saveWith(ops), std::nullopt);
  EXPECT_TRUE(c.historyIs(c.newImages));
  EXPECT_EQ(c.uncounted(), c.appended);
  EXPECT_EQ(c.names(), kSettled);
  if (canCollapse(c.dir.path())) {
    // Two blocks of 4096 went; 1808 counted bytes are left, to be skipped.
    EXPECT_EQ(readFile(c.logPath), c.counted.substr(8192) + c.appended);
    EXPECT_EQ(skipFor(c.dir.path(), c.logPath), 1808u);
  }
}

TEST(LogCut, WithoutCollapseTheHeadIsSkippedAndCutOnlyWhenNothingFollows) {
  {
    CommitCase c;
    c.appended.clear();
    FaultyFileOps ops;
    ops.failOn(Op::Fallocate, 1, EOPNOTSUPP);
    ASSERT_EQ(c.saveWith(ops), std::nullopt);
    EXPECT_TRUE(c.historyIs(c.newImages));
    EXPECT_EQ(readFile(c.logPath), "");
    EXPECT_EQ(ops.counts[Op::Ftruncate], 1);
    EXPECT_EQ(c.names(), std::vector<std::string>(kSettled.begin(), kSettled.end() - 1));
  }
  {
    CommitCase c;
    FaultyFileOps ops;
    ops.failOn(Op::Fallocate, 1, EOPNOTSUPP);
    ASSERT_EQ(c.saveWith(ops), std::nullopt);
    EXPECT_EQ(readFile(c.logPath), c.counted + c.appended);
    EXPECT_EQ(c.uncounted(), c.appended);
    EXPECT_EQ(ops.counts[Op::Ftruncate], 0);
  }
}

TEST(LogCut, ARememberedHeadIsSkippedOnlyWhileItsBytesAreThere) {
  CommitCase c;
  FaultyFileOps ops;
  ops.failOn(Op::Fallocate, 1, EOPNOTSUPP);
  ASSERT_EQ(c.saveWith(ops), std::nullopt);
  ASSERT_EQ(skipFor(c.dir.path(), c.logPath), c.counted.size());

  // The same file, rewritten with other bytes (rotated in place): read from 0.
  std::string other = c.counted;
  other[5000] = 'x';
  writeFile(c.logPath, other + c.appended);
  EXPECT_EQ(skipFor(c.dir.path(), c.logPath), 0u);
  writeFile(c.logPath, c.counted.substr(0, 5000));
  EXPECT_EQ(skipFor(c.dir.path(), c.logPath), 0u);
  // Another file with the same bytes under the name.
  std::filesystem::remove(c.logPath);
  writeFile(c.logPath, c.counted + c.appended);
  EXPECT_EQ(skipFor(c.dir.path(), c.logPath), 0u);
}

// The commit record of an interrupted commit, its log line changed by edit
// (given the line's words) and sealed again.
template <typename Edit>
void editRecord(const InterruptedCommit& c, Edit edit) {
  const std::string path = c.dir.file("ZRTCOMIT.DAT");
  std::istringstream in(readFile(path));
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.starts_with("end ")) break;
    if (line.starts_with("log")) {
      std::vector<std::string> words;
      std::istringstream split(line);
      for (std::string w; split >> w;) words.push_back(w);
      edit(words);
      line.clear();
      for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    }
    text += line + "\n";
  }
  writeFile(path, record::sealed(text));
}

// A file system mounted again gets another device number: the recovery
// still knows the log by its inode and birth time, and cuts it once.
TEST(LogCut, ARecoveryFindsTheLogOnAnotherDevice) {
  InterruptedCommit c;
  editRecord(c, [](std::vector<std::string>& words) { words[1] = std::to_string(std::stoull(words[1]) + 1); });
  PosixFileOps ops;
  EXPECT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
  EXPECT_TRUE(c.historyIs(c.newImages));
  EXPECT_EQ(c.uncounted(), c.appended);
  EXPECT_EQ(c.names(), kSettled);
}

// A record of the version before names the log by its path only: it is
// still completed.
TEST(LogCut, ARecordOfTheVersionBeforeIsCompleted) {
  InterruptedCommit c;
  editRecord(c, [](std::vector<std::string>& words) {
    ASSERT_EQ(words[0], "logat");
    ASSERT_EQ(words.size(), 12u);
    words[0] = "log";
    words.erase(words.begin() + 10);  // the path inside the working directory
  });
  PosixFileOps ops;
  EXPECT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
  EXPECT_TRUE(c.historyIs(c.newImages));
  EXPECT_EQ(c.uncounted(), c.appended);
}

// Another file under the log's name, with the same bytes and a head that
// matches: not the log (another inode), so it is not cut.
TEST(LogCut, AnotherFileWithTheSameBytesIsNotCut) {
  InterruptedCommit c;
  const std::string bytes = readFile(c.logPath);
  std::filesystem::remove(c.logPath);
  writeFile(c.dir.file("other"), "x");  // keeps the old inode number from being reused at once
  writeFile(c.logPath, bytes);
  PosixFileOps ops;
  EXPECT_EQ(recoverHistory(c.dir.path(), ops), std::nullopt);
  EXPECT_TRUE(c.historyIs(c.newImages));
  EXPECT_EQ(readFile(c.logPath), bytes);
}

// The checksum the pass takes as it reads is the one the commit takes of
// the file: for any length, any pieces, bytes read later filled in.
TEST(LogCut, TheSampleAsReadIsTheChecksumOfTheFile) {
  TempDir dir;
  const std::string path = dir.file("log");
  const std::string bytes = randomBytes(3 * (1 << 20) + 77, 19);
  writeFile(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  PosixFileOps ops;
  for (const std::uint64_t length : {0ull, 1ull, 7ull, 8ull, 4097ull, 1ull << 20, (1ull << 20) + 1, 3ull << 20}) {
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}, std::size_t{300001}}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << ", pieces of " << piece);
      HeadSample sample(length);
      // The first third of the head is read later; the rest comes in
      // pieces, running past the end of the head.
      const std::uint64_t later = length / 3;
      for (std::uint64_t at = later; at < length; at += piece) sample.take(at, bytes.data() + at, piece);
      ASSERT_TRUE(sample.fillFrom(ops, fd, 0, later));
      EXPECT_EQ(sample.value(), rangeChecksum(ops, fd, 0, length));
    }
  }
  // Bytes other than the file's give another checksum.
  HeadSample other(5000);
  std::string changed = bytes.substr(0, 5000);
  changed[4000] ^= 1;
  other.take(0, changed.data(), changed.size());
  EXPECT_NE(other.value(), rangeChecksum(ops, fd, 0, 5000));
  ::close(fd);
}

// A record of counted heads that cannot be read or checked is reported,
// never taken for an empty one.
TEST(LogCut, ADamagedSkipRecordIsReported) {
  CommitCase c;
  FaultyFileOps ops;
  ops.failOn(Op::Fallocate, 1, EOPNOTSUPP);
  ASSERT_EQ(c.saveWith(ops), std::nullopt);
  ASSERT_TRUE(std::filesystem::exists(c.dir.file("ZRTSKIP.DAT")));
  PosixFileOps posix;
  EXPECT_EQ(checkSkipRecord(posix, c.dir.path()), std::nullopt);
  const std::string sound = readFile(c.dir.file("ZRTSKIP.DAT"));
  for (const std::string& damaged : {sound.substr(0, sound.size() / 2), std::string(), sound + "head 1 2\n"}) {
    writeFile(c.dir.file("ZRTSKIP.DAT"), damaged);
    const auto problem = checkSkipRecord(posix, c.dir.path());
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("ZRTSKIP.DAT is damaged"), std::string::npos) << *problem;
    const int fd = ::open(c.logPath.c_str(), O_RDONLY);
    EXPECT_EQ(countedHeadToSkip(c.dir.path(), posix, fd, identityOf(c.logPath)), std::nullopt);
    ::close(fd);
    const auto stop = recoverHistory(c.dir.path(), posix);
    EXPECT_TRUE(stop && stop->find("nothing was changed") != std::string::npos);
    EXPECT_EQ(readFile(c.dir.file("ZRTSKIP.DAT")), damaged);
  }
}

}  // namespace
}  // namespace ts
