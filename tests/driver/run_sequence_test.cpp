#include "driver/run_sequence.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "console/memory_platform.h"
#include "store/commit.h"
#include "store/log_cut.h"
#include "store/faulty_file_ops.h"
#include "store/history_files.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr std::uintmax_t kSizes[4] = {47318, 3234, 4774, 1694};

// One run of the program in a temporary directory, on in-memory services.
struct Sandbox {
  TempDir dir;
  FixedClock clock{{1994, 3, 5}};
  MemoryFileDates dates;
  LockWait lockWait;

  struct Result {
    RunOutcome outcome;
    std::vector<std::string> snapshots;
    bool screenBlank = false;
    unsigned long bells = 0;
  };

  Result run(const std::vector<std::string>& params, const std::string& keys = "", FileOps* ops = nullptr) {
    MemoryConsole mc(keys);
    RunEnvironment env{mc.console, clock, dates, dir.path(), dir.path(), ops, lockWait};
    Result r;
    r.outcome = runProgram(params, env);
    r.snapshots = mc.display.snapshots;
    r.screenBlank = true;
    for (int row = 1; row <= 25; ++row) {
      if (mc.console.model().rowText(row).find_first_not_of(' ') != std::string::npos) r.screenBlank = false;
    }
    r.bells = mc.console.model().bells();
    return r;
  }

  std::string path(const std::string& name) const { return dir.file(name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string history() const {
    std::string all;
    for (auto name : kHistoryFileNames) all += readFile(path(std::string(name)));
    return all;
  }
  void freshHistory() { ASSERT_EQ(run({"-R", "-Q"}, "AGREE\r").outcome.exitCode, 0); }
  // What the next pass reads of the log: a counted head that stays in it is skipped.
  std::string uncounted() const {
    const std::string log = readFile(path("WM.LOG"));
    const int fd = ::open(path("WM.LOG").c_str(), O_RDONLY);
    LogIdentity id;
    identifyLog(fd, id);
    PosixFileOps ops;
    const std::uint64_t skip = countedHeadToSkip(dir.path(), ops, fd, id).value_or(0);
    ::close(fd);
    return log.substr(skip);
  }
};

// An area line with its count at column 46.
const std::string kLog = "#    Conf: AREA                        Toss: 5     Dupes: 0\r\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunSequence, HelpShowsOnlyTheOverviewAndTouchesNoFile) {
  Sandbox s;
  const auto r = s.run({"-P", "-?", "-F"}, "typed and ignored\r");
  EXPECT_EQ(r.outcome.exitCode, 0);
  ASSERT_FALSE(r.snapshots.empty());
  EXPECT_TRUE(contains(r.snapshots[0], "Tallyscribe for Wildmail 2.0x - Version 0.95\n\ncommand overview:\n\n  p_zrt [options] [logfile path]\n"));
  EXPECT_TRUE(contains(r.snapshots[0], "  -E      search for errors\n\npress [ENTER] to continue\n"));
  EXPECT_FALSE(contains(r.snapshots[0], "ECHOMAIL"));
  EXPECT_TRUE(r.screenBlank);
  EXPECT_TRUE(s.files().empty());
}

TEST(RunSequence, InvalidOptionEndsBeforeAnythingIsDrawnOrWritten) {
  Sandbox s;
  const auto r = s.run({"-H", "-Z"});
  EXPECT_EQ(r.outcome.exitCode, 1);
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0], "Invalid option: Z\n\n");
  EXPECT_TRUE(s.files().empty());
}

TEST(RunSequence, FirstRunCreatesTheHistoryAndResetsOnAgree) {
  Sandbox s;
  writeFile(s.path("WM.LOG"), kLog);
  const auto r = s.run({"-P", "-F", "-S"}, "AGREE\r");
  EXPECT_EQ(r.outcome.exitCode, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::filesystem::file_size(s.path(std::string(kHistoryFileNames[i]))), kSizes[i]);
  }
  // The reset path neither processes the log nor writes bulletins.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"WM.LOG", "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT",
                                                  "WMUPLHIS.DAT"}));
  EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
  ASSERT_GE(r.snapshots.size(), 1u);
  EXPECT_TRUE(contains(r.snapshots[0], " Type AGREE if you wish to delete"));
  EXPECT_TRUE(r.screenBlank);
}

TEST(RunSequence, RefusedResetKeepsTheCreatedFilesAndTheScreen) {
  for (const std::string answer : {"agree\r", "Agree\r", " AGREE\r", "\r", ""}) {
    Sandbox s;
    const auto r = s.run({"-P"}, answer);
    EXPECT_EQ(r.outcome.exitCode, 1) << answer;
    EXPECT_TRUE(s.exists("WMLOGHIS.DAT") && s.exists("WMAKAHIS.DAT"));
    EXPECT_FALSE(r.screenBlank);
    ASSERT_FALSE(r.snapshots.empty());
    EXPECT_TRUE(contains(r.snapshots.back(), " values set to zero:"));
    EXPECT_TRUE(contains(r.snapshots.back(), "ECHOMAIL"));
  }
}

TEST(RunSequence, QuietResetPromptsOnTheWholeScreen) {
  Sandbox s;
  const auto r = s.run({"-q", "-r"}, "AGREE   \r");
  EXPECT_EQ(r.outcome.exitCode, 0);
  ASSERT_FALSE(r.snapshots.empty());
  EXPECT_EQ(r.snapshots[0].rfind(" Type AGREE if you wish to delete\n", 0), 0u);
}

TEST(RunSequence, ResetRecreatesFilesThatWerePresent) {
  Sandbox s;
  s.freshHistory();
  const std::string fresh = s.history();
  std::string echo = readFile(s.path("WMLOGHIS.DAT"));
  echo[40] = 7;
  writeFile(s.path("WMLOGHIS.DAT"), echo);
  writeFile(s.path("WM.LOG"), "keep me\r\n");
  EXPECT_EQ(s.run({"-R", "-P"}, "AGREE\r").outcome.exitCode, 0);
  EXPECT_TRUE(s.history() == fresh);
  EXPECT_EQ(readFile(s.path("WM.LOG")), "keep me\r\n");
}

TEST(RunSequence, SearchLinesNameEachFileByItsOwnResult) {
  Sandbox s;
  s.freshHistory();
  std::filesystem::remove(s.path("WMDNLHIS.DAT"));
  MemoryConsole mc;
  RunOptions options;
  for (auto name : kHistoryFileNames) {
    findHistoryFile(std::string(name), s.path(std::string(name)), options, mc.console);
  }
  const auto row = [&](int r) {
    std::string t = mc.console.model().rowText(r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(1), "- search WMLOGHIS.DAT");
  EXPECT_EQ(row(2), "- found WMLOGHIS.DAT ...");
  EXPECT_EQ(row(5), "- search WMDNLHIS.DAT");
  EXPECT_EQ(row(6), "WMDNLHIS.DAT not found - create it");
  EXPECT_EQ(row(8), "- found WMAKAHIS.DAT ...");

  MemoryConsole quiet;
  options.quiet = true;
  EXPECT_TRUE(findHistoryFile("WMLOGHIS.DAT", s.path("WMLOGHIS.DAT"), options, quiet.console));
  EXPECT_EQ(quiet.console.model().rowText(1), std::string(80, ' '));
}

TEST(RunSequence, ReadOnlyHistoryFileIsNotFound) {
  Sandbox s;
  s.freshHistory();
  std::filesystem::permissions(s.path("WMUPLHIS.DAT"), std::filesystem::perms::owner_read);
  EXPECT_FALSE(fileExists(s.path("WMUPLHIS.DAT")));
  EXPECT_TRUE(fileExists(s.path("WMLOGHIS.DAT")));
  EXPECT_FALSE(fileExists(s.path("NOSUCH.DAT")));
  EXPECT_FALSE(fileExists(s.dir.path()));
}

TEST(RunSequence, WithoutProcessingNeitherLogNorHistoryChanges) {
  Sandbox s;
  s.freshHistory();
  const std::string history = s.history();
  writeFile(s.path("WM.LOG"), kLog);
  const auto r = s.run({"-S", "-F"}, "x");
  EXPECT_EQ(r.outcome.exitCode, 0);
  EXPECT_EQ(s.history(), history);
  EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
  EXPECT_FALSE(s.exists("ZRTERROR.LST"));
  EXPECT_TRUE(s.exists("ZRTSTAT1.TIT") && s.exists("ZRTSTAT1.DNL"));
  ASSERT_FALSE(r.snapshots.empty());
  EXPECT_TRUE(contains(r.snapshots[0], "Press key to continue ..."));
}

TEST(RunSequence, DamagedHistoryStopsTheRunBeforeAnythingIsSaved) {
  Sandbox s;
  s.freshHistory();
  writeFile(s.path("WMDNLHIS.DAT"), std::string(1000, '\0'));
  const std::string history = s.history();
  writeFile(s.path("WM.LOG"), kLog);
  const auto r = s.run({"-P", "-F"});
  EXPECT_EQ(r.outcome.exitCode, 1);
  ASSERT_EQ(r.outcome.messages.size(), 1u);
  EXPECT_TRUE(contains(r.outcome.messages[0], "WMDNLHIS.DAT")) << r.outcome.messages[0];
  EXPECT_EQ(s.history(), history);
  EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
  EXPECT_FALSE(s.exists("ZRTSTAT1.TIT"));
}

TEST(RunSequence, StoringRunSavesAfterTheSummaryAndEmptiesTheLog) {
  Sandbox s;
  s.freshHistory();
  const std::string fresh = s.history();
  writeFile(s.path("WM.LOG"), kLog);
  const auto r = s.run({"-P", "-S", "-Q"}, "x");
  EXPECT_EQ(r.outcome.exitCode, 0);
  EXPECT_NE(s.history(), fresh);
  // No other process has the log open: it is cut to 0, nothing to remember.
  EXPECT_EQ(readFile(s.path("WM.LOG")), "");
  EXPECT_FALSE(s.exists("ZRTSKIP.DAT"));
  ASSERT_EQ(r.snapshots.size(), 2u);
  // At the key wait nothing is saved yet; at the end the save lines follow.
  EXPECT_TRUE(contains(r.snapshots[0], "Session │      5 │"));
  EXPECT_FALSE(contains(r.snapshots[0], "write echomail data - pls wait"));
  EXPECT_TRUE(contains(r.snapshots[1], "│write echomail data - pls wait      │"));
  EXPECT_TRUE(contains(r.snapshots[1], "│write aka data - pls wait           │"));
  EXPECT_FALSE(contains(r.snapshots[1], "read echomail data"));  // -Q held until the summary

  // The next run finds the stored count in the month in progress.
  writeFile(s.path("WM.LOG"), "");
  const auto next = s.run({"-T"}, "x");
  EXPECT_TRUE(contains(next.snapshots[0], "Current │      5 │"));
}

// While another process holds the log open (the mail processor, say), no
// lease is granted and the log is not cut to 0, which could lose a line it
// appends: what cannot be removed at once is remembered and skipped. Once
// the log is free, the next storing run empties it.
TEST(RunSequence, ALogHeldOpenElsewhereIsSkippedUntilItCanBeCut) {
  Sandbox s;
  s.freshHistory();
  writeFile(s.path("WM.LOG"), kLog);
  const int held = ::open(s.path("WM.LOG").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const auto r = s.run({"-P", "-Q"});
  ::close(held);
  EXPECT_EQ(r.outcome.exitCode, 0);
  const std::string saved = s.history();
  EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);  // shorter than a block: nothing removed
  EXPECT_TRUE(s.exists("ZRTSKIP.DAT"));
  EXPECT_EQ(s.uncounted(), "");

  const auto next = s.run({"-P", "-Q"});
  EXPECT_EQ(next.outcome.exitCode, 0);
  EXPECT_EQ(s.history(), saved);  // the counted head is not counted again
  EXPECT_EQ(readFile(s.path("WM.LOG")), "");
  EXPECT_FALSE(s.exists("ZRTSKIP.DAT"));
}

TEST(RunSequence, TestRunAndKeepLogProcessButStoreNothing) {
  for (const std::vector<std::string>& params : {std::vector<std::string>{"-T"}, {"-P", "-T", "-Q"},
                                                 {"-P", "-N", "-Q"}}) {
    Sandbox s;
    s.freshHistory();
    const std::string fresh = s.history();
    writeFile(s.path("WM.LOG"), kLog);
    const auto r = s.run(params, "x");
    EXPECT_EQ(r.outcome.exitCode, 0) << params[0];
    EXPECT_EQ(s.history(), fresh) << params.size();
    EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
    EXPECT_TRUE(s.exists("ZRTERROR.LST"));
    const bool summary = params[0] == "-T" || params[1] == "-T";
    ASSERT_EQ(r.snapshots.size(), summary ? 2u : 1u);
    if (summary) {
      EXPECT_TRUE(contains(r.snapshots[0], "Session │      5 │"));
    }
  }
}

time_t modified(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// A nightly run on 1 December finds a log last written on 30 November: the
// counts join November, the history is dated by the log (not by the save),
// the pages are for November; the title keeps the clock's date.
TEST(RunSequence, ASaveDatesTheHistoryByTheLaterOfLogAndHistory) {
  struct Case {
    LocalTime log, history;
    const LocalTime& expected;
    const char* month;
  };
  const LocalTime nov30Evening = localTimeOf({2026, 11, 30}, 23, 50);
  const LocalTime nov30Morning = localTimeOf({2026, 11, 30}, 6, 0);
  const LocalTime oct15 = localTimeOf({2026, 10, 15}, 12, 0);
  const Case cases[] = {
      {nov30Evening, nov30Morning, nov30Evening, "11/2026"},  // the nightly run
      {oct15, nov30Morning, nov30Morning, "11/2026"},         // a log restored from a backup
  };
  for (const Case& c : cases) {
    Sandbox s;
    s.clock.date = {2026, 12, 1};
    s.freshHistory();
    writeFile(s.path("WM.LOG"), kLog);
    s.dates.times[s.path("WM.LOG")] = c.log;
    s.dates.times[s.path("WMLOGHIS.DAT")] = c.history;
    const auto r = s.run({"-P", "-F", "-Q"});
    EXPECT_EQ(r.outcome.exitCode, 0);
    EXPECT_EQ(modified(s.path("WMLOGHIS.DAT")), c.expected.instant);
    EXPECT_TRUE(contains(readFile(s.path("ZRTSTAT1.TAG")), std::string("for month :@0A@") + c.month + "@0E@"));
    EXPECT_TRUE(contains(readFile(s.path("ZRTSTAT1.TIT")), "created on 12/ 1/2026"));
    EXPECT_EQ(readFile(s.path("WM.LOG")), "");
  }
}

// Without -P nothing rolls over: the month in progress is the history's.
TEST(RunSequence, WithoutProcessingThePagesAreForTheHistorysMonth) {
  Sandbox s;
  s.clock.date = {2026, 12, 1};
  s.freshHistory();
  s.dates.times[s.path("WMLOGHIS.DAT")] = localTimeOf({2026, 11, 30}, 23, 50);
  const auto r = s.run({"-F", "-S"}, "x");
  EXPECT_EQ(r.outcome.exitCode, 0);
  EXPECT_TRUE(contains(readFile(s.path("ZRTSTAT1.AKA")), "for month : @0A@11/2026@0E@"));
  ASSERT_FALSE(r.snapshots.empty());
  EXPECT_TRUE(contains(r.snapshots[0], "Nov 25"));
  EXPECT_TRUE(contains(r.snapshots[0], "Oct 26"));
}

TEST(RunSequence, MissingLogWithProcessingStopsBeforeSaving) {
  Sandbox s;
  s.freshHistory();
  const std::string fresh = s.history();
  const auto r = s.run({"-P", "-F", "-Q"});
  EXPECT_EQ(r.outcome.exitCode, 1);
  ASSERT_EQ(r.outcome.messages.size(), 1u);
  EXPECT_TRUE(contains(r.outcome.messages[0], s.path("WM.LOG")));
  EXPECT_TRUE(contains(r.outcome.messages[0], "No such file or directory"));
  EXPECT_TRUE(s.history() == fresh);
  EXPECT_FALSE(s.exists("WM.LOG"));
  EXPECT_TRUE(r.screenBlank);
}

// A log of several blocks, so that a storing run removes blocks and remembers a rest.
std::string bigLog() {
  std::string log;
  for (int i = 0; i < 120; ++i) log += kLog;
  return log;
}

// The history files a storing run of bigLog() leaves in a fresh directory
// ("" when that run fails).
std::string historyAfterStoringBigLog() {
  Sandbox t;
  t.freshHistory();
  writeFile(t.path("WM.LOG"), bigLog());
  return t.run({"-P", "-Q"}).outcome.exitCode == 0 ? t.history() : std::string();
}

// The files a settled working directory holds after a storing run with -F.
const std::vector<std::string> kSettled = {"WM.LOG",       "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT",
                                           "WMUPLHIS.DAT", "ZRTARCH.DB",   "ZRTERROR.LST", "ZRTSTAT1.AKA",
                                           "ZRTSTAT1.DNL", "ZRTSTAT1.TAG", "ZRTSTAT1.TIT", "ZRTSTAT1.UPL"};

bool completesLater(const std::string& message) { return contains(message, "; the next run completes the save"); }
// The archive could not take the run's rows: the save itself is done.
bool archiveOnly(const std::string& message) {
  return contains(message, "ZRTARCH") && contains(message, "the history was saved");
}

// Each file operation of a whole storing run, made to fail in turn (a full
// disk): the run either says so on standard error with exit code 1 and
// keeps the history and the log byte for byte, or, when the failure came
// after its commit point, says that the next run completes the save, which
// that run does. Nothing is left behind either way.
TEST(RunSequence, AStorageFailureAtAnyStepKeepsTheLogOrIsCompletedByTheNextRun) {
  std::map<testing::Op, int> calls;
  std::string saved;
  {
    Sandbox s;
    s.freshHistory();
    writeFile(s.path("WM.LOG"), bigLog());
    testing::FaultyFileOps counting;
    ASSERT_EQ(s.run({"-P", "-Q", "-F"}, "", &counting).outcome.exitCode, 0);
    calls = counting.counts;
    saved = s.history();
    EXPECT_EQ(s.uncounted(), "");
    EXPECT_EQ(s.files(), kSettled);
  }
  int keptTheLog = 0, completedLater = 0, archiveNotes = 0;
  for (const auto& [op, count] : calls) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(::testing::Message() << testing::opName(op) << " #" << k);
      Sandbox s;
      s.freshHistory();
      const std::string fresh = s.history();
      writeFile(s.path("WM.LOG"), bigLog());
      testing::FaultyFileOps ops;
      ops.failOn(op, k, ENOSPC);
      const auto r = s.run({"-P", "-Q", "-F"}, "", &ops);
      if (r.outcome.exitCode == 0) {
        EXPECT_TRUE(r.outcome.messages.empty());
        EXPECT_TRUE(s.history() == saved);
        EXPECT_EQ(s.uncounted(), "");
        continue;
      }
      EXPECT_EQ(r.outcome.exitCode, 1);
      ASSERT_EQ(r.outcome.messages.size(), 1u);
      const std::string& message = r.outcome.messages[0];
      EXPECT_TRUE(contains(message, "No space left on device")) << message;
      if (archiveOnly(message)) {
        ++archiveNotes;
        EXPECT_TRUE(s.history() == saved);
        EXPECT_EQ(s.uncounted(), "");
      } else if (completesLater(message)) {
        ++completedLater;
        EXPECT_EQ(s.run({"-T", "-Q"}).outcome.exitCode, 0);
        EXPECT_TRUE(s.history() == saved);
        EXPECT_EQ(s.uncounted(), "");
      } else {
        ++keptTheLog;
        EXPECT_TRUE(s.history() == fresh) << message;
        EXPECT_TRUE(readFile(s.path("WM.LOG")) == bigLog());
        EXPECT_TRUE(s.uncounted() == bigLog());
        EXPECT_FALSE(std::filesystem::exists(s.path("ZRTARCH.DB")));  // nothing saved, nothing archived
      }
      // The archive is there once a save is done, unless it was its own
      // step that failed; then the run's rows wait in ZRTARCH.PND.
      const auto unsettled = [&](const std::string& f) {
        return f.starts_with("ZRTSTAT1") || f == "ZRTSKIP.DAT" || f == "ZRTERROR.LST" || f == "ZRTARCH.DB" ||
               (archiveOnly(message) && f == "ZRTARCH.PND");
      };
      std::vector<std::string> files = s.files();
      std::erase_if(files, unsettled);
      std::vector<std::string> settled = kSettled;
      std::erase_if(settled, unsettled);
      EXPECT_EQ(files, settled);
    }
  }
  EXPECT_GT(keptTheLog, 10);
  EXPECT_GT(completedLater, 3);
  EXPECT_GT(archiveNotes, 0);
}

// The file operations of a read-only log: it opens for reading only.
struct ReadOnlyLogOps : PosixFileOps {
  std::string log;
  int open(const std::string& path, int flags, mode_t mode) override {
    if (path == log && (flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    return PosixFileOps::open(path, flags, mode);
  }
};

TEST(RunSequence, ALogThatCannotBeEmptiedIsFoundBeforeTheSave) {
  Sandbox s;
  s.freshHistory();
  const std::string fresh = s.history();
  writeFile(s.path("WM.LOG"), kLog);
  ReadOnlyLogOps ops;
  ops.log = s.path("WM.LOG");
  const auto r = s.run({"-P", "-Q", "-F"}, "", &ops);
  EXPECT_EQ(r.outcome.exitCode, 1);
  EXPECT_EQ(r.outcome.messages, std::vector<std::string>{"cannot empty the log " + s.path("WM.LOG") +
                                                         ": Read-only file system; nothing was saved and the log was kept"});
  EXPECT_TRUE(s.history() == fresh);
  EXPECT_EQ(s.uncounted(), kLog);
  EXPECT_TRUE(s.exists("ZRTSTAT1.TIT"));  // the run went on to its end

  // With -N the log is kept on purpose, and nothing stored: no failure.
  const auto kept = s.run({"-P", "-Q", "-N"}, "", &ops);
  EXPECT_EQ(kept.outcome.exitCode, 0);
  EXPECT_TRUE(kept.outcome.messages.empty());
  EXPECT_TRUE(s.history() == fresh);
  EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
}

// A storing run whose log is a fifo stops before it reads anything: what it
// took from the fifo could never be removed from it, and with no writer the
// open would wait for ever.
TEST(RunSequence, AStoringRunDoesNotReadALogThatIsNotARegularFile) {
  Sandbox s;
  s.freshHistory();
  const std::string fresh = s.history();
  ASSERT_EQ(::mkfifo(s.path("WM.LOG").c_str(), 0644), 0);
  const auto r = s.run({"-P", "-Q", "-F"});
  EXPECT_EQ(r.outcome.exitCode, 1);
  EXPECT_EQ(r.outcome.messages, std::vector<std::string>{"cannot empty the log " + s.path("WM.LOG") +
                                                         ": it is not a regular file; nothing was read or saved"});
  EXPECT_TRUE(s.history() == fresh);
  EXPECT_FALSE(s.exists("ZRTERROR.LST"));
}

TEST(RunSequence, AResetThatFailsSaysSoAndChangesNoFile) {
  {
    Sandbox s;
    s.freshHistory();
    std::string echo = readFile(s.path("WMLOGHIS.DAT"));
    echo[40] = 7;
    writeFile(s.path("WMLOGHIS.DAT"), echo);
    writeFile(s.path("WMAKAHIS.DAT"), readFile(s.path("WMAKAHIS.DAT")).replace(30, 1, "\x09"));
    const std::string before = s.history();
    ::chmod(s.path("WMLOGHIS.DAT").c_str(), 0444);
    const auto r = s.run({"-R"}, "AGREE\r");
    EXPECT_EQ(r.outcome.exitCode, 1);
    EXPECT_EQ(r.outcome.messages, std::vector<std::string>{"cannot create " + s.path("WMLOGHIS.DAT") + ": it is read-only"});
    EXPECT_TRUE(s.history() == before);
  }
  {
    Sandbox s;
    s.freshHistory();
    writeFile(s.path("WMAKAHIS.DAT"), readFile(s.path("WMAKAHIS.DAT")).replace(30, 1, "\x09"));
    const std::string before = s.history();
    testing::FaultyFileOps full;
    full.failOn(testing::Op::Write, 3, ENOSPC);
    const auto r = s.run({"-R"}, "AGREE\r", &full);
    EXPECT_EQ(r.outcome.exitCode, 1);
    EXPECT_EQ(r.outcome.messages, std::vector<std::string>{"cannot write " + s.path("WMDNLHIS.DAT") + ": No space left on device"});
    EXPECT_TRUE(s.history() == before);
    EXPECT_EQ(s.files(), (std::vector<std::string>{"WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT", "WMUPLHIS.DAT"}));
  }
}

// A save stopped after its commit point, then a run whose recovery meets a
// failing file operation (each in turn): that run either completes the save
// or stops with a message and exit code 1; the run after it, with working
// file operations, completes the save. Never a mix, a double count or a
// stray file.
TEST(RunSequence, ARecoveryThatFailsAtAnyStepIsCompletedLater) {
  const std::string saved = historyAfterStoringBigLog();
  ASSERT_FALSE(saved.empty());
  const auto interrupted = [](Sandbox& s) {
    s.freshHistory();
    writeFile(s.path("WM.LOG"), bigLog());
    testing::FaultyFileOps ops;
    ops.failOn(testing::Op::Rename, 2, EIO);
    ASSERT_EQ(s.run({"-P", "-Q"}, "", &ops).outcome.exitCode, 1);
  };
  std::map<testing::Op, int> calls;
  {
    Sandbox s;
    interrupted(s);
    testing::FaultyFileOps counting;
    ASSERT_EQ(s.run({"-?"}, "\r", &counting).outcome.exitCode, 0);
    calls = counting.counts;
  }
  int stopped = 0;
  for (const auto& [op, count] : calls) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(::testing::Message() << testing::opName(op) << " #" << k);
      Sandbox s;
      interrupted(s);
      const std::string fresh = s.history();
      testing::FaultyFileOps ops;
      ops.failOn(op, k, EIO);
      const auto r = s.run({"-?"}, "\r", &ops);
      const bool archiveNote = !r.outcome.messages.empty() && archiveOnly(r.outcome.messages[0]);
      if (archiveNote) {
        EXPECT_EQ(r.outcome.exitCode, 1);  // the save completed, its archive rows wait for the next run
      } else if (r.outcome.exitCode != 0) {
        ++stopped;
        ASSERT_EQ(r.outcome.messages.size(), 1u);
        EXPECT_TRUE(contains(r.outcome.messages[0], "Input/output error")) << r.outcome.messages[0];
        EXPECT_TRUE(r.snapshots.empty());  // stopped before the help screen
        if (contains(r.outcome.messages[0], "nothing was changed")) {
          EXPECT_TRUE(s.history() == fresh);
        }
      }
      ASSERT_EQ(s.run({"-?"}, "\r").outcome.exitCode, 0);
      EXPECT_TRUE(s.history() == saved);
      EXPECT_EQ(s.uncounted(), "");
      // Where the log could not be cut to 0 (its lease or its cut failed),
      // the counted rest is remembered in ZRTSKIP.DAT; nothing else stays.
      std::vector<std::string> files = s.files();
      std::erase(files, "ZRTSKIP.DAT");
      // The archive holds the run, or (its own step failed) the run's rows
      // wait in ZRTARCH.PND for the next storing run.
      if (archiveNote) {
        EXPECT_TRUE(std::filesystem::exists(s.path("ZRTARCH.PND")));
        std::erase(files, "ZRTARCH.PND");
        files.push_back("ZRTARCH.DB");
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
      }
      EXPECT_EQ(files, (std::vector<std::string>{"WM.LOG", "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT",
                                                  "WMUPLHIS.DAT", "ZRTARCH.DB", "ZRTERROR.LST"}))
          << (r.outcome.messages.empty() ? "" : r.outcome.messages[0]);
    }
  }
  EXPECT_GT(stopped, 5);
}

// A save stopped after its commit point; the next run, whatever it was
// asked to do, first completes it, or, when the commit's own files are
// damaged, changes nothing and stops with exit code 1.
TEST(RunSequence, EveryRunFirstCompletesAnInterruptedSave) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    Sandbox s;
    s.freshHistory();
    writeFile(s.path("WM.LOG"), bigLog());
    const std::string saved = historyAfterStoringBigLog();
    ASSERT_FALSE(saved.empty());
    const std::string fresh = s.history();
    testing::FaultyFileOps ops;
    ops.failOn(testing::Op::Rename, 2, EIO);
    const auto r = s.run({"-P", "-Q"}, "", &ops);
    ASSERT_EQ(r.outcome.messages.size(), 1u);
    EXPECT_TRUE(completesLater(r.outcome.messages[0])) << r.outcome.messages[0];
    EXPECT_TRUE(s.history() == fresh);
    if (damaged) writeFile(s.path("WMAKAHIS.DAT.new"), "x");
    std::map<std::string, std::string> before;
    for (const std::string& f : s.files()) before[f] = readFile(s.path(f));

    const auto help = s.run({"-?"}, "\r");
    if (damaged) {
      EXPECT_EQ(help.outcome.exitCode, 1);
      ASSERT_EQ(help.outcome.messages.size(), 1u);
      EXPECT_TRUE(contains(help.outcome.messages[0], "WMAKAHIS.DAT.new is damaged; nothing was changed"));
      EXPECT_TRUE(help.snapshots.empty());
      std::map<std::string, std::string> after;
      for (const std::string& f : s.files()) after[f] = readFile(s.path(f));
      EXPECT_TRUE(after == before);
    } else {
      EXPECT_EQ(help.outcome.exitCode, 0);
      EXPECT_TRUE(s.history() == saved);
      EXPECT_EQ(s.uncounted(), "");
      // The interrupted run's archive rows went in with the rest of its commit.
      EXPECT_EQ(s.files(), (std::vector<std::string>{"WM.LOG", "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT",
                                                      "WMUPLHIS.DAT", "ZRTARCH.DB", "ZRTERROR.LST"}));
    }
  }
}

// A run that finds the directory locked says at once that it waits, naming
// the holder, and gives up after the limit (here 300 ms) with exit code 1
// and nothing changed: not even the stray of an interrupted save goes. When
// the holder lets go during the wait, the run goes on.
TEST(RunSequence, ALockedDirectoryIsWaitedForAloudAndGivenUpAfterTheLimit) {
  for (const bool letGo : {false, true}) {
    SCOPED_TRACE(letGo ? "the holder lets go" : "the holder keeps it");
    Sandbox s;
    s.freshHistory();
    writeFile(s.path("WM.LOG"), kLog);
    writeFile(s.path("ZRTCOMIT.TMP"), "a stray");
    const std::string before = s.history();
    std::vector<std::string> notices;
    s.lockWait.limit = std::chrono::milliseconds(300);
    s.lockWait.poll = std::chrono::milliseconds(10);
    s.lockWait.notice = [&](const std::string& text) { notices.push_back(text); };
    const int holder = ::open(s.dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread release;
    if (letGo) {
      release = std::thread([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(holder);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const auto r = s.run({"-P", "-Q"});
    const auto took = std::chrono::steady_clock::now() - start;
    if (letGo) release.join();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(contains(notices[0], "waiting for another run (process " + std::to_string(::getpid()) + ")"))
        << notices[0];
    if (letGo) {
      EXPECT_EQ(r.outcome.exitCode, 0);
      EXPECT_EQ(readFile(s.path("WM.LOG")), "");
      EXPECT_FALSE(s.exists("ZRTCOMIT.TMP"));
      continue;
    }
    ::close(holder);
    EXPECT_EQ(r.outcome.exitCode, 1);
    ASSERT_EQ(r.outcome.messages.size(), 1u);
    EXPECT_TRUE(contains(r.outcome.messages[0], "gave up waiting for another run")) << r.outcome.messages[0];
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_TRUE(s.history() == before);
    EXPECT_EQ(readFile(s.path("WM.LOG")), kLog);
    EXPECT_TRUE(s.exists("ZRTCOMIT.TMP"));
  }
}

}  // namespace
}  // namespace ts
