#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/memory_platform.h"
#include "driver/program_exit.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

struct Parsed {
  RunOptions options;
  int exitCode = -1;  // -1: returned normally
  std::string row1;
};

Parsed parse(const std::vector<std::string>& params, const std::string& cwd = "/srv/bbs") {
  MemoryConsole mc;
  Parsed p;
  p.options.processLog = p.options.keepLog = true;  // must be reset by the parse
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
  const RunOptions& o = p.options;
  EXPECT_FALSE(o.processLog || o.quiet || o.resetHistory || o.testRun || o.createBulletins || o.showHelp ||
               o.keepLog || o.searchErrors || o.displayStatus || o.skipRollover);
  EXPECT_EQ(o.logPathArgument, "/srv/bbs/WM.LOG");
  EXPECT_EQ(p.row1, "");
}

TEST(ParseCommandLine, OptionLettersInEitherCaseAndCombined) {
  struct Case {
    std::vector<std::string> params;
    bool RunOptions::*flag;
  };
  const std::vector<Case> cases = {
      {{"-?"}, &RunOptions::showHelp},       {{"-h"}, &RunOptions::showHelp},
      {{"-H"}, &RunOptions::showHelp},       {{"-s"}, &RunOptions::displayStatus},
      {{"-P"}, &RunOptions::processLog},     {{"-t"}, &RunOptions::testRun},
      {{"-R"}, &RunOptions::resetHistory},   {{"-m"}, &RunOptions::skipRollover},
      {{"-f"}, &RunOptions::createBulletins}, {{"-N"}, &RunOptions::keepLog},
      {{"-q"}, &RunOptions::quiet},          {{"-E"}, &RunOptions::searchErrors},
      {{"-pq"}, &RunOptions::quiet},         {{"-pq"}, &RunOptions::processLog},
      {{"-P", "-P"}, &RunOptions::processLog}, {{"-", "-e"}, &RunOptions::searchErrors},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.params);
    EXPECT_EQ(p.exitCode, -1) << c.params[0];
    EXPECT_TRUE(p.options.*c.flag) << c.params[0];
  }
  const Parsed x = parse({"-x"});
  EXPECT_EQ(x.exitCode, -1);
  EXPECT_EQ(x.row1, "");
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
  EXPECT_TRUE(p.options.processLog);
  EXPECT_TRUE(p.options.displayStatus);
  EXPECT_EQ(p.options.logPathArgument, "/var/mail/second.log");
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

TEST(ForceTestRun, SetsItsProfileAndNothingElse) {
  RunOptions o;
  o.resetHistory = true;
  o.quiet = true;
  forceTestRun(o);
  EXPECT_TRUE(o.processLog && o.keepLog && o.displayStatus && o.quiet);
  EXPECT_FALSE(o.resetHistory || o.createBulletins || o.searchErrors || o.testRun);
}

}  // namespace
}  // namespace ts
