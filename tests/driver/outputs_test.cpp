#include "driver/outputs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "console/memory_platform.h"
#include "driver/command_line.h"
#include "driver/run_sequence.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(LongOptions, RecognisedFormsAndWhatMakesThemAlone) {
  struct Case {
    std::vector<std::string> params;
    bool help, version;
    std::string json, csv, html;
    bool allValid, onlyLong;
  };
  const Case cases[] = {
      {{}, false, false, "", "", "", true, false},
      {{"--help"}, true, false, "", "", "", true, true},
      {{"-P", "--version"}, false, true, "", "", "", true, false},
      {{"--json=a.json", "--csv=-", "--html=/var/www/e.html"},
       false,
       false,
       "a.json",
       "-",
       "/var/www/e.html",
       true,
       true},
      {{"-pq", "--json=x", "--json=y"}, false, false, "y", "", "", true, false},  // the last one wins
      {{"--json=x", "WM.LOG"}, false, false, "x", "", "", true, false},           // a path makes it a run
      {{"--json"}, false, false, "", "", "", false, false},
      {{"--json="}, false, false, "", "", "", false, false},
      {{"--export=xml"}, false, false, "", "", "", false, false},
      {{"--HELP"}, false, false, "", "", "", false, false},
      {{"--help", "-Z"}, true, false, "", "", "", false, false},
      {{"--csv=a", "--"}, false, false, "", "a", "", false, false},
  };
  for (const Case& c : cases) {
    const LongOptions l = readLongOptions(c.params);
    const std::string what = c.params.empty() ? "(none)" : c.params.front();
    EXPECT_EQ(l.help, c.help) << what;
    EXPECT_EQ(l.version, c.version) << what;
    EXPECT_EQ(l.outputs.json, c.json) << what;
    EXPECT_EQ(l.outputs.csv, c.csv) << what;
    EXPECT_EQ(l.outputs.html, c.html) << what;
    EXPECT_EQ(l.allValid, c.allValid) << what;
    EXPECT_EQ(l.onlyLong, c.onlyLong) << what;
  }
}

TEST(LongOptions, TheRunIgnoresValidOnesAndReportsOthersAsBefore) {
  MemoryConsole mc;
  RunOptions options;
  parseCommandLine({"--json=a", "-P", "--help", "--version", "--html=-"}, "/srv", options, mc.console);
  EXPECT_TRUE(options.processLog);
  EXPECT_FALSE(options.showHelp);
  EXPECT_EQ(options.logPathArgument, "/srv/WM.LOG");
  for (const char* bad : {"--json", "--x", "--export=xml"}) {
    MemoryConsole m2;
    EXPECT_ANY_THROW(parseCommandLine({bad}, "/srv", options, m2.console)) << bad;
    EXPECT_EQ(m2.console.model().rowText(1).substr(0, 17), "Invalid option: -") << bad;
  }
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteWholeFile, ReplacesInOneRenameKeepingModeAndLeavesNothingBeside) {
  TempDir dir;
  const std::string path = dir.file("page.html");
  writeFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_FALSE(writeWholeFile(path, "new content"));
  EXPECT_EQ(readFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets 0666 less the umask.
  const mode_t mask = ::umask(022);
  ASSERT_FALSE(writeWholeFile(dir.file("new.json"), "{}"));
  ::umask(mask);
  ASSERT_EQ(::stat(dir.file("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Through a symbolic link: the link stays, its target gets the content.
  writeFile(dir.file("target.csv"), "old");
  std::filesystem::create_symlink("target.csv", dir.file("link.csv"));
  ASSERT_FALSE(writeWholeFile(dir.file("link.csv"), "a,b\r\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
  EXPECT_EQ(readFile(dir.file("target.csv")), "a,b\r\n");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"link.csv", "new.json", "page.html", "target.csv"}));
}

TEST(WriteWholeFile, FailuresNameTheFileAndLeaveNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("adir"));
  for (const std::string& path : {dir.file("missing/x.json"), dir.file("adir"), dir.file("adir/")}) {
    const auto failure = writeWholeFile(path, "x");
    ASSERT_TRUE(failure) << path;
    EXPECT_NE(failure->find("cannot write " + path + ": "), std::string::npos) << *failure;
  }
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"adir"}));
  EXPECT_TRUE(names(dir.file("adir")).empty());
}

// A fifo (even one with a reader) or a device is refused, not written into:
// without a reader the write would never end.
TEST(WriteWholeFile, RefusesFifosAndDevices) {
  TempDir dir;
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_symlink("out.fifo", dir.file("fifo.link"));
  for (const std::string& path : {fifo, dir.file("fifo.link"), std::string("/dev/null")}) {
    const auto failure = writeWholeFile(path, "{}");
    ASSERT_TRUE(failure) << path;
    EXPECT_NE(failure->find("cannot write " + path + ": it is not a regular file"), std::string::npos) << *failure;
  }
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written into the fifo";
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"fifo.link", "out.fifo"}));
}

// What no output replaces, by what the file is and not how it is spelt.
TEST(KeptFiles, TheLogTheHistoryAndTheFilesOfASaveInFlight) {
  TempDir dir, elsewhere;
  const std::string& d = dir.path();
  for (const char* name : {"WMLOGHIS.DAT", "WMUPLHIS.DAT", "WMDNLHIS.DAT", "WM.LOG", "ZRTSKIP.DAT", "free.json"}) {
    writeFile(dir.file(name), "x");
  }
  // A history file that is a link is saved where the link leads.
  writeFile(elsewhere.file("AKA.DAT"), "x");
  std::filesystem::create_symlink(elsewhere.file("AKA.DAT"), dir.file("WMAKAHIS.DAT"));
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink("../WM.LOG", dir.file("sub/log.link"));
  std::filesystem::create_hard_link(dir.file("WM.LOG"), dir.file("sub/log.hard"));
  std::filesystem::create_hard_link(dir.file("ZRTSKIP.DAT"), dir.file("sub/skip.hard"));
  std::filesystem::create_hard_link(dir.file("WMUPLHIS.DAT"), elsewhere.file("up.hard"));

  const KeptFiles alone = filesToKeep(d, d + "/WM.LOG");
  const KeptFiles run = filesToKeep(d, d + "/sub/RUN.LOG");
  struct Case {
    std::string target;
    bool keptAlone, keptInRun;
  };
  const Case cases[] = {
      {d + "/WM.LOG", true, false},
      {d + "/./sub/../WM.LOG", true, false},
      {d + "/sub/log.link", true, false},
      {d + "/sub/log.hard", true, false},
      {d + "/sub/RUN.LOG", false, true},
      {d + "/WMLOGHIS.DAT", true, true},
      {elsewhere.file("up.hard"), true, true},
      {elsewhere.file("AKA.DAT"), true, true},
      {elsewhere.file("AKA.DAT.new"), true, true},
      {d + "/WMDNLHIS.DAT.new", true, true},
      {d + "/ZRTCOMIT.DAT", true, true},
      {d + "/ZRTCOMIT.TMP", true, true},
      {d + "/zrtcomit.old", true, true},
      {d + "/ZRTSKIP.DAT", true, true},
      {d + "/sub/skip.hard", true, true},
      {d + "/ZRTSKIP.NEW", true, true},
      {d + "/any.new", true, true},
      {d + "/ZRTARCH.DB", true, true},
      {d + "/ZRTARCH.DB-wal", true, true},
      {d + "/ZRTARCH.DB-journal", true, true},
      {d + "/ZRTARCH.NEW", true, true},
      {d + "/zrtarch.pnd", true, true},
      // Not files of a save: beside them, or the same names elsewhere.
      {d + "/free.json", false, false},
      {d + "/WM.LOG.json", false, false},
      {d + "/ZRTARCH.HTML", false, false},
      {d + "/ZRTSTAT.csv", false, false},
      {d + "/sub/ZRTCOMIT.DAT", false, false},
      {d + "/sub/any.new", false, false},
      {elsewhere.file("WM.LOG"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isKeptFile(c.target, alone), c.keptAlone) << c.target << " alone";
    EXPECT_EQ(isKeptFile(c.target, run), c.keptInRun) << c.target << " in a run";
  }

  // Refused with a message; the file stays as it was, nothing is left beside it.
  auto tables = std::make_unique<StatisticsTables>();
  OutputTargets targets;
  targets.json = d + "/WM.LOG";
  targets.csv = d + "/ZRTCOMIT.DAT";
  const auto failures = writeOutputs(targets, *tables, ExportInput{{2026, 12}, std::nullopt}, alone);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].find("not writing " + d + "/WM.LOG: "), 0u) << failures[0];
  EXPECT_EQ(failures[1].find("not writing " + d + "/ZRTCOMIT.DAT: "), 0u) << failures[1];
  EXPECT_EQ(readFile(dir.file("WM.LOG")), "x");
  EXPECT_EQ(names(d), (std::vector<std::string>{"WM.LOG", "WMAKAHIS.DAT", "WMDNLHIS.DAT", "WMLOGHIS.DAT",
                                                "WMUPLHIS.DAT", "ZRTSKIP.DAT", "free.json", "sub"}));
}

TEST(RunWithoutScreen, AnswersHelpAndVersionAndLeavesRunsToTheRun) {
  TempDir dir;
  MemoryFileDates dates;
  auto answer = [&](const std::vector<std::string>& params) {
    std::FILE* out = std::tmpfile();
    auto outcome = runWithoutScreen(params, dates, dir.path(), out);
    std::string text(4096, '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return std::make_pair(outcome, text);
  };
  auto [version, versionText] = answer({"--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->exitCode, 0);
  EXPECT_EQ(versionText, "p_zrt (Tallyscribe) 0.95\n");
  auto [help, helpOut] = answer({"-P", "--help", "-F"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->exitCode, 0);
  EXPECT_EQ(helpOut, helpText());
  EXPECT_NE(helpOut.find("\n  -?      display this help text\n"), std::string::npos);
  EXPECT_EQ(helpOut.find("ENTER"), std::string::npos);
  // Runs, and invalid options, which the run reports on its screen.
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{}, {"-P"}, {"--json=x", "-P"}, {"--json=x", "log"}, {"--help", "-Z"}, {"--x"}}) {
    EXPECT_FALSE(answer(run).first) << (run.empty() ? "" : run.front());
  }
  // Outputs alone without history: exit 1, nothing written or created.
  auto [alone, aloneOut] = answer({"--json=" + dir.file("a.json")});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->exitCode, 1);
  ASSERT_EQ(alone->messages.size(), 1u);
  EXPECT_NE(alone->messages[0].find("WMLOGHIS.DAT"), std::string::npos);
  EXPECT_TRUE(names(dir.path()).empty());
}

}  // namespace
}  // namespace ts
