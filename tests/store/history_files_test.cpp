#include "store/history_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <limits>

#include "store/faulty_file_ops.h"
#include "store/history_test_support.h"

namespace ts {
namespace {

using namespace ts::testing;

std::optional<std::string> createOne(const std::string& dir, int index, RunOptions& options) {
  std::array<bool, 4> which{};
  which[index] = true;
  return createHistoryFiles(dir, which, options);
}

class HistoryFiles : public ::testing::Test, public HistoryFixture {};

TEST_F(HistoryFiles, FreshFilesHaveTheDocumentedBytes) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kNames[i]);
    RunOptions o;
    ASSERT_EQ(createOne(dir.path(), i, o), std::nullopt);
    EXPECT_TRUE(o.resetHistory);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(o.historyPresent[j], j == i);

    const std::string bytes = read(i);
    ASSERT_EQ(bytes.size(), kFileSize[i]);
    EXPECT_EQ(bytes, freshFile(i));
  }
  // Spot checks against the layout, independent of the record builders.
  const std::string echo = read(0);
  EXPECT_EQ(echo[0], 32);
  EXPECT_EQ(echo.substr(1, 32), "TAGLINE  0" + std::string(22, ' '));
  EXPECT_EQ(echo.substr(33, 26), std::string(26, '\0'));
  EXPECT_EQ(echo.substr(59, 11), "\x20TAGLINE  1");
  EXPECT_EQ(echo.substr(5 * 59, 12), "\x20TAGLINE  5 ");
  EXPECT_EQ(echo.substr(801 * 59, 11), "\x20TAGLINE801");
  const std::string aka = read(3);
  EXPECT_EQ(aka.substr(21 * 77, 25), "\x18" "00000:00000/00000.00000 ");
  EXPECT_EQ(aka.substr(21 * 77 + 25), std::string(52, '\0'));
  EXPECT_EQ(directoryNames(dir.path()),
            (std::vector<std::string>{"WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT", "WMUPLHIS.DAT"}));
}

TEST_F(HistoryFiles, CreateReplacesADamagedFileButNotADirectoryOrAReadOnlyFile) {
  writeFile(path(0), std::string(1000, 'x'));
  EXPECT_EQ(createOne(dir.path(), 0, options), std::nullopt);
  EXPECT_EQ(read(0), freshFile(0));

  // A directory or a read-only file (read-only even for root: the write
  // permission bits decide) fails the creation of every file asked for.
  std::filesystem::create_directory(path(1));
  writeFile(path(2), "keep me");
  ::chmod(path(2).c_str(), 0444);
  const std::string echo = read(0);
  RunOptions o;
  EXPECT_EQ(createHistoryFiles(dir.path(), {true, true, false, false}, o),
            "cannot create " + path(1) + ": it is not a regular file");
  EXPECT_EQ(createHistoryFiles(dir.path(), {true, false, true, true}, o),
            "cannot create " + path(2) + ": it is read-only");
  EXPECT_FALSE(o.resetHistory);
  EXPECT_TRUE(std::filesystem::is_directory(path(1)));
  EXPECT_EQ(read(2), "keep me");
  EXPECT_EQ(read(0), echo);
  EXPECT_EQ(directoryNames(dir.path()), (std::vector<std::string>{"WMDNLHIS.DAT", "WMLOGHIS.DAT", "WMUPLHIS.DAT"}));
}

TEST_F(HistoryFiles, LoadingAFreshHistoryGivesFreeSlotsAndZeroTotals) {
  createAll();
  tables->echo.totals.fill(99);
  tables->aka.totals.fill(99);
  ASSERT_EQ(loadAll(), std::nullopt);
  for (int t = 1; t <= 14; ++t) {
    EXPECT_EQ(tables->echo.totals[t], 0);
    EXPECT_EQ(tables->uplink.totals[t], 0);
    EXPECT_EQ(tables->downlink.totals[t], 0);
    EXPECT_EQ(tables->aka.totals[t], 0);
  }
  for (int i = 1; i <= EchoSlots; ++i) ASSERT_TRUE(EchoTable::isFree(tables->echo.tags[i])) << i;
  EXPECT_EQ(tables->echo.tags[5].str(), "TAGLINE  5" + std::string(22, ' '));
  for (int i = 1; i <= DownlinkSlots; ++i) ASSERT_TRUE(DownlinkTable::isFree(tables->downlink.addresses[i])) << i;
  EXPECT_EQ(tables->aka.addresses[20].str(), FreeNodeAddress);
  EXPECT_EQ(findSlot(tables->echo, "FIRST"), 1);
}

TEST_F(HistoryFiles, LoadReadsLittleEndianRecordsAndSumsTheColumns) {
  std::string echo = randomBytes(kFileSize[0], 1);
  std::string up = randomBytes(kFileSize[1], 2);
  auto setEcho = [&](int slot, const std::string& tag, std::vector<std::uint16_t> counts) {
    std::string& b = echo;
    const std::size_t at = slot * 59;
    b[at] = static_cast<char>(tag.size());
    b.replace(at + 1, tag.size(), tag);
    for (int c = 0; c < 13; ++c) {
      b[at + 33 + 2 * c] = static_cast<char>(counts[c] & 0xFF);
      b[at + 34 + 2 * c] = static_cast<char>(counts[c] >> 8);
    }
  };
  for (int s = 1; s <= 800; ++s) setEcho(s, "Z", std::vector<std::uint16_t>(13, 0));
  setEcho(1, "FIDO.GER", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x1234});
  setEcho(800, "LAST", {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF});
  for (int s = 1; s <= 40; ++s) {
    for (int c = 0; c < 13; ++c) up.replace(s * 77 + 25 + 4 * c, 4, std::string(4, '\0'));
  }
  // Uplink slot 3: column 1 = 0x7FFFFFFF, column 2 = -2 (FE FF FF FF); slot 4 column 1 = 1.
  up.replace(3 * 77 + 25, 4, "\xFF\xFF\xFF\x7F");
  up.replace(3 * 77 + 29, 4, "\xFE\xFF\xFF\xFF");
  up.replace(4 * 77 + 25, 4, "\x01\x00\x00\x00", 4);
  writeFile(path(0), echo);
  writeFile(path(1), up);
  tables->echo.totals[SessionTotal] = 5;

  ASSERT_EQ(loadHistory(kHistoryFiles[0], dir.path(), *tables, options, screen.console), std::nullopt);
  ASSERT_EQ(loadHistory(kHistoryFiles[1], dir.path(), *tables, options, screen.console), std::nullopt);
  EXPECT_EQ(tables->echo.tags[1].str(), "FIDO.GER");
  EXPECT_EQ(tables->echo.counts[1][1], 1);
  EXPECT_EQ(tables->echo.counts[1][13], 0x1234);
  EXPECT_EQ(tables->echo.counts[800][1], 0xFFFF);
  EXPECT_EQ(tables->echo.totals[1], 1 + 0xFFFF);  // 32-bit sum of 16-bit cells
  EXPECT_EQ(tables->echo.totals[12], 12);
  EXPECT_EQ(tables->echo.totals[13], 0x1234 + 0xFFFF);
  EXPECT_EQ(tables->echo.totals[SessionTotal], 0);
  EXPECT_EQ(tables->uplink.bytes[3][1], 0x7FFFFFFF);
  EXPECT_EQ(tables->uplink.bytes[3][2], -2);
  EXPECT_EQ(tables->uplink.totals[1], std::numeric_limits<std::int32_t>::min());  // wraps
  EXPECT_EQ(tables->uplink.totals[2], -2);
  EXPECT_EQ(tables->uplink.totals[3], 0);
}

TEST_F(HistoryFiles, KeysAreKeptRawIncludingBytesPastTheLengthAndOversizedLengths) {
  std::string echo = freshFile(0);
  echo[2 * 59] = 10;                  // slot 2: "TAGLINE  2" of length 10, the rest kept
  echo[3 * 59] = static_cast<char>(200);  // slot 3: a length above the capacity
  echo[4 * 59] = 3;
  echo.replace(4 * 59 + 1, 32, "ABCdefghijklmnopqrstuvwxyz012345");
  writeFile(path(0), echo);
  ASSERT_EQ(loadHistory(kHistoryFiles[0], dir.path(), *tables, options, screen.console), std::nullopt);
  EXPECT_EQ(tables->echo.tags[2].str(), "TAGLINE  2");
  EXPECT_EQ(tables->echo.tags[3].length, 200);
  EXPECT_EQ(tables->echo.tags[3].view().size(), 32u);
  EXPECT_EQ(tables->echo.tags[4].str(), "ABC");
  EXPECT_EQ(std::string(tables->echo.tags[4].chars.data(), 32), "ABCdefghijklmnopqrstuvwxyz012345");
  EXPECT_TRUE(EchoTable::isFree(tables->echo.tags[3]));
}

// Load, no booking, save: every byte of every file stays, also the bytes
// past the key lengths, oversized length bytes and the padding records.
TEST_F(HistoryFiles, ASaveWithoutBookingsLeavesEveryByte) {
  std::string images[4];
  for (int i = 0; i < 4; ++i) images[i] = randomBytes(kFileSize[i], 100 + i);
  writeAll(images);
  options.processLog = true;
  ASSERT_EQ(loadAll(), std::nullopt);
  {
    HistorySave save(dir.path());
    saveAll(save);
    EXPECT_FALSE(options.keepLog);
    ASSERT_EQ(save.commit(), std::nullopt);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(read(i) == images[i]) << kNames[i];
  EXPECT_EQ(directoryNames(dir.path()).size(), 4u);  // no new files left beside them
}

TEST_F(HistoryFiles, ASaveWritesBookingsIntoTheirRecordOnly) {
  std::string images[4];
  for (int i = 0; i < 4; ++i) images[i] = randomBytes(kFileSize[i], 200 + i);
  writeAll(images);
  ASSERT_EQ(loadAll(), std::nullopt);
  tables->echo.counts[5][CurrentColumn] = 0xBEEF;
  tables->echo.tags[6].assign("NEW.AREA");
  tables->downlink.bytes[60][1] = -3;
  tables->aka.bytes[1][13] = 0x01020304;
  {
    HistorySave save(dir.path());
    saveAll(save);
    ASSERT_EQ(save.commit(), std::nullopt);
  }
  std::string echo = images[0];
  echo[5 * 59 + 33 + 24] = static_cast<char>(0xEF);
  echo[5 * 59 + 33 + 25] = static_cast<char>(0xBE);
  echo[6 * 59] = 8;
  echo.replace(6 * 59 + 1, 8, "NEW.AREA");
  EXPECT_TRUE(read(0) == echo);
  EXPECT_EQ(le16(read(0), 5 * 59 + 33 + 24), 0xBEEF);

  std::string down = images[2];
  down.replace(60 * 77 + 25, 4, "\xFD\xFF\xFF\xFF");
  EXPECT_TRUE(read(2) == down);
  std::string aka = images[3];
  aka.replace(1 * 77 + 25 + 48, 4, "\x04\x03\x02\x01");
  EXPECT_TRUE(read(3) == aka);
  EXPECT_EQ(le32(read(3), 77 + 25 + 48), 0x01020304);
  EXPECT_TRUE(read(1) == images[1]);
}

TEST_F(HistoryFiles, TheSaveGivesTheEchoFileTheSaveTimeAndKeepsPermissions) {
  createAll();
  ::chmod(path(0).c_str(), 0640);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
  ASSERT_EQ(::utimensat(AT_FDCWD, path(0).c_str(), old, 0), 0);
  ASSERT_EQ(loadAll(), std::nullopt);
  const std::time_t before = std::time(nullptr);
  {
    HistorySave save(dir.path());
    saveAll(save);
    ASSERT_EQ(save.commit(), std::nullopt);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path(0).c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before - 1);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

struct DamageCase {
  const char* what;
  int index;
  std::function<void(const std::string& path)> damage;
  std::string before, after;  // the message is before + path + after
};

TEST_F(HistoryFiles, DamagedFilesAreReportedNotLoaded) {
  const std::vector<DamageCase> cases = {
      {"short", 0, [](const std::string& p) { writeFile(p, std::string(1000, 'a')); }, "",
       " has 1000 bytes, expected 47318"},
      {"one byte long", 1, [](const std::string& p) { writeFile(p, std::string(3235, 'a')); }, "",
       " has 3235 bytes, expected 3234"},
      {"empty", 2, [](const std::string& p) { writeFile(p, ""); }, "", " has 0 bytes, expected 4774"},
      {"missing", 3, [](const std::string& p) { std::filesystem::remove(p); }, "cannot open ",
       ": No such file or directory"},
      {"directory", 0,
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "", " is a directory"},
      {"fifo without a writer", 3,
       [](const std::string& p) {
         std::filesystem::remove(p);
         ::mkfifo(p.c_str(), 0644);
       },
       "", " is not a regular file"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture f;
    f.createAll();
    c.damage(f.path(c.index));
    PosixFileOps ops;
    EXPECT_EQ(loadHistory(kHistoryFiles[c.index], f.dir.path(), *f.tables, f.options, f.screen.console, ops),
              c.before + f.path(c.index) + c.after);
  }
}

// Reads at most 100 bytes a call and finds the end of the file at byte 1000.
struct ShrinkingFileOps : PosixFileOps {
  long pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (offset >= 1000) return 0;
    return PosixFileOps::pread(fd, buffer, std::min<std::size_t>(size, 100), offset);
  }
};

TEST_F(HistoryFiles, ReadAndOpenErrorsAreReported) {
  createAll();
  FaultyFileOps readFails;
  readFails.failOn(Op::Pread, 1);
  EXPECT_EQ(loadHistory(kHistoryFiles[2], dir.path(), *tables, options, screen.console, readFails),
            "cannot read " + path(2) + ": Input/output error");

  FaultyFileOps openFails;
  openFails.failOn(Op::Open, 1, EACCES);
  EXPECT_EQ(loadHistory(kHistoryFiles[0], dir.path(), *tables, options, screen.console, openFails),
            "cannot open " + path(0) + ": Permission denied");

  ShrinkingFileOps shrinking;
  EXPECT_EQ(loadHistory(kHistoryFiles[1], dir.path(), *tables, options, screen.console, shrinking),
            "cannot read " + path(1) + ": it ended early");
}

struct ProgressCase {
  bool quietAtLoad;
  bool quietAtSave;
  std::vector<std::string> lines;
};

TEST(HistoryProgressLines, QuietIsTestedWhenTheOperationRuns) {
  const std::vector<std::string> loads = {"read echomail data - pls wait", "read uplink data - pls wait",
                                          "read downlink data - pls wait", "read aka data - pls wait"};
  const std::vector<std::string> saves = {"write echomail data - pls wait", "write uplink data - pls wait",
                                          "write downlink data - pls wait", "write aka data - pls wait"};
  std::vector<std::string> both = loads;
  both.insert(both.end(), saves.begin(), saves.end());
  const std::vector<ProgressCase> cases = {
      {false, false, both},
      {true, true, {}},
      {true, false, saves},  // -Q with the summary, which clears quiet before the save
      {false, true, loads},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "quiet at load " << c.quietAtLoad << ", at save " << c.quietAtSave);
    HistoryFixture f;
    f.createAll();
    f.options.quiet = c.quietAtLoad;
    ASSERT_EQ(f.loadAll(), std::nullopt);
    f.options.quiet = c.quietAtSave;
    HistorySave save(f.dir.path());
    f.saveAll(save);
    ASSERT_EQ(save.commit(), std::nullopt);
    EXPECT_EQ(screenLines(f.screen.console), c.lines);
  }
}

TEST(HistoryProgressLines, GoToTheCurrentWindowAtTheCursor) {
  HistoryFixture f;
  ASSERT_EQ(createOne(f.dir.path(), 0, f.options), std::nullopt);
  f.screen.console.window(3, 5, 37, 22);
  f.screen.console.textBackground(Blue);
  f.screen.console.textColor(White);
  f.screen.console.writeLine("- found WMLOGHIS.DAT ...");
  ASSERT_EQ(loadHistory(kHistoryFiles[0], f.dir.path(), *f.tables, f.options, f.screen.console), std::nullopt);
  EXPECT_EQ(f.screen.console.model().rowText(6, 3, 31), "read echomail data - pls wait");
  EXPECT_EQ(f.screen.console.model().cell(3, 6), (Cell{'r', White, Blue}));
  EXPECT_EQ(f.screen.console.whereY(), 3);
}

}  // namespace
}  // namespace ts
