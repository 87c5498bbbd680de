#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/memory_platform.h"
#include "driver/program_exit.h"
#include "support/run_options_printer.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

// Every flag of the run options, for building whole expected option sets.
constexpr bool RunOptions::*kFlags[] = {
    &RunOptions::processLog, &RunOptions::quiet,           &RunOptions::resetHistory, &RunOptions::testRun,
    &RunOptions::createBulletins, &RunOptions::showHelp,   &RunOptions::keepLog,      &RunOptions::searchErrors,
    &RunOptions::displayStatus,   &RunOptions::skipRollover};

// Run options with every flag set and every value filled.
RunOptions allSet() {
  RunOptions o;
  for (const auto flag : kFlags) o.*flag = true;
  o.logPathArgument = "stale.log";
  o.logFilePath = "/stale/WM.LOG";
  o.historyPresent.fill(true);
  return o;
}

// What a parse in /srv/bbs without a path gives: the default log path and
// exactly the given flags.
RunOptions withFlags(std::initializer_list<bool RunOptions::*> flags) {
  RunOptions o;
  for (const auto flag : flags) o.*flag = true;
  o.logPathArgument = "/srv/bbs/WM.LOG";
  return o;
}

struct Parsed {
  RunOptions options;
  int exitCode = -1;  // -1: returned normally
  std::string row1;
};

Parsed parse(const std::vector<std::string>& params, const std::string& cwd = "/srv/bbs") {
  MemoryConsole mc;
  Parsed p;
  p.options = allSet();  // nothing of it may survive the parse
  try {
    parseCommandLine(params, cwd, p.options, mc.console);
  } catch (const ProgramExit& e) {
    p.exitCode = e.code;
  }
  const std::string row = mc.console.model().rowText(1);
  p.row1 = row.substr(0, row.find_last_not_of(' ') + 1);
  return p;
}

TEST(ParseCommandLine, NoParametersClearsEveryFlag) {
  const Parsed p = parse({});
  EXPECT_EQ(p.exitCode, -1);
  EXPECT_EQ(p.options, withFlags({}));
  EXPECT_EQ(p.row1, "");
}

// Each letter sets its own flag and no other.
TEST(ParseCommandLine, OptionLettersInEitherCaseAndCombined) {
  struct Case {
    std::vector<std::string> params;
    RunOptions expected;
  };
  const std::vector<Case> cases = {
      {{"-?"}, withFlags({&RunOptions::showHelp})},
      {{"-h"}, withFlags({&RunOptions::showHelp})},
      {{"-H"}, withFlags({&RunOptions::showHelp})},
      {{"-s"}, withFlags({&RunOptions::displayStatus})},
      {{"-P"}, withFlags({&RunOptions::processLog})},
      {{"-t"}, withFlags({&RunOptions::testRun})},
      {{"-R"}, withFlags({&RunOptions::resetHistory})},
      {{"-m"}, withFlags({&RunOptions::skipRollover})},
      {{"-f"}, withFlags({&RunOptions::createBulletins})},
      {{"-F"}, withFlags({&RunOptions::createBulletins})},
      {{"-N"}, withFlags({&RunOptions::keepLog})},
      {{"-q"}, withFlags({&RunOptions::quiet})},
      {{"-E"}, withFlags({&RunOptions::searchErrors})},
      {{"-x"}, withFlags({})},
      {{"-X"}, withFlags({})},
      {{"-pq"}, withFlags({&RunOptions::processLog, &RunOptions::quiet})},
      {{"-P", "-P"}, withFlags({&RunOptions::processLog})},
      {{"-", "-e"}, withFlags({&RunOptions::searchErrors})},
      {{"-psnfeqmrt?"}, withFlags({&RunOptions::processLog, &RunOptions::displayStatus, &RunOptions::keepLog,
                                   &RunOptions::createBulletins, &RunOptions::searchErrors, &RunOptions::quiet,
                                   &RunOptions::skipRollover, &RunOptions::resetHistory, &RunOptions::testRun,
                                   &RunOptions::showHelp})},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.params);
    EXPECT_EQ(p.exitCode, -1) << c.params.back();
    EXPECT_EQ(p.options, c.expected) << c.params.back();
    EXPECT_EQ(p.row1, "") << c.params.back();
  }
}

TEST(ParseCommandLine, UnknownLetterEndsWithItsMessageAsTyped) {
  struct Case {
    std::vector<std::string> params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-z"}, "Invalid option: z"},
      {{"-Z"}, "Invalid option: Z"},
      {{"-H", "-Z"}, "Invalid option: Z"},
      {{"--"}, "Invalid option: -"},
      {{"-pqy", "-?"}, "Invalid option: y"},
      {{"-p/"}, "Invalid option: /"},
      {{"-\xC3\xBC"}, "Invalid option: \x81"},  // UTF-8 u-umlaut shows as its code page 437 glyph
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.params);
    EXPECT_EQ(p.exitCode, 1) << c.params.back();
    EXPECT_EQ(p.row1, c.message);
  }
}

TEST(ParseCommandLine, LastPathArgumentWinsWhereverItStands) {
  const Parsed p = parse({"first.log", "-p", "/var/mail/second.log", "-S"});
  RunOptions expected = withFlags({&RunOptions::processLog, &RunOptions::displayStatus});
  expected.logPathArgument = "/var/mail/second.log";
  EXPECT_EQ(p.options, expected);
}

TEST(CompleteLogPath, PathsAgainstARealDirectoryTree) {
  testing::TempDir tmp;
  const std::string root = tmp.path();
  std::filesystem::create_directories(root + "/srv/bbs");
  std::filesystem::create_directories(root + "/srv/mail");
  std::filesystem::create_directories(root + "/srv/My Mail.d");
  const std::string cwd = root + "/srv/bbs";
  const std::string longName(300, 'a');
  struct Case {
    std::string argument;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", cwd + "/WM.LOG"},
      {".", cwd + "/WM.LOG"},
      {root + "/srv/mail", root + "/srv/mail/WM.LOG"},
      {"../mail/", root + "/srv/mail/WM.LOG"},
      {"mylog", cwd + "/mylog.LOG"},
      {"wm.old", cwd + "/wm.old"},
      {"Wm.Old", cwd + "/Wm.Old"},
      {"../x/WM.LOG", root + "/srv/x/WM.LOG"},
      {"wildmail.today.log", cwd + "/wildmail.today.log"},
      {"./a//b/./c.log", cwd + "/a/b/c.log"},
      {"nodir/sub/file", cwd + "/nodir/sub/file.LOG"},
      {".hidden", cwd + "/WM.hidden"},
      {"../My Mail.d", root + "/srv/My Mail.d/WM.LOG"},
      {"m\xC3\xA4il.log", cwd + "/m\xC3\xA4il.log"},
      {longName, cwd + "/" + longName + ".LOG"},
      {"/../../etc/WM.LOG", "/etc/WM.LOG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(completeLogPath(c.argument, cwd), c.expected) << c.argument;
  }
}

// The profile sets processLog, keepLog and displayStatus and clears
// resetHistory, from any start; everything else stays as it was.
TEST(ForceTestRun, SetsItsProfileAndNothingElse) {
  RunOptions mixed = allSet();
  mixed.processLog = mixed.keepLog = mixed.quiet = mixed.searchErrors = false;
  for (const RunOptions& start : {RunOptions{}, allSet(), mixed}) {
    RunOptions o = start;
    forceTestRun(o);
    RunOptions expected = start;
    expected.processLog = expected.keepLog = expected.displayStatus = true;
    expected.resetHistory = false;
    EXPECT_EQ(o, expected);
  }
}

}  // namespace
}  // namespace ts
