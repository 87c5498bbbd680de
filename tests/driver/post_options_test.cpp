// The --post options on the command line: bad values are invalid options
// that end the program before anything runs; good ones post the report from
// a run's tables or, given alone, from the stored history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/memory_platform.h"
#include "driver/command_line.h"
#include "driver/program_exit.h"
#include "driver/run_sequence.h"
#include "reports/ftn_packet_reader.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::readFile;
using testing::readPacket;
using testing::TempDir;
using testing::writeFile;

struct Parsed {
  RunOptions options;
  int exitCode = -1;  // -1: returned normally
  std::string screen;
};

Parsed parse(const std::vector<std::string>& params) {
  MemoryConsole mc;
  Parsed p;
  try {
    parseCommandLine(params, "/srv/bbs", p.options, mc.console);
  } catch (const ProgramExit& e) {
    p.exitCode = e.code;
  }
  for (int row = 1; row <= 3; ++row) p.screen += mc.console.model().rowText(row);
  p.screen = p.screen.substr(0, p.screen.find_last_not_of(' ') + 1);
  return p;
}

TEST(PostCommandLine, BadValuesAreInvalidOptionsNamingTheParameterAndTheReason) {
  const std::vector<std::string> good = {"--post=/in", "--post-area=STATS"};
  struct Case {
    std::vector<std::string> params;
    std::string message;  // what the screen shows from its first column
  };
  const std::vector<Case> cases = {
      {{"--post=/in"}, "Invalid option: --post=DIR needs --post-area=TAG"},
      {{"--post-area=STATS"}, "Invalid option: --post-area, --post-from"},
      {{"--post-from=2:240/1", "-P"}, "Invalid option: --post-area, --post-from"},
      {{"--post=/in", "--post-area=STATS", "--post-from=2:240"}, "Invalid option: --post-from=2:240 (an address is"},
      {{"--post=/in", "--post-area=STATS", "--post-to=1:1/1.x"}, "Invalid option: --post-to=1:1/1.x (an address is"},
      {{"--post=/in", "--post-area=TWO WORDS"}, "Invalid option: --post-area=TWO WORDS (an echo tag is"},
      {{"--post=/in", "--post-area=STATS", "--post-password=NINECHARS"},
       "Invalid option: --post-password=NINECHARS (a packet password is at most 8"},
      {{"--post=/in", "--post-area=STATS", "--post-origin=a\tb"},
       "Invalid option: --post-origin=a?b (the origin text holds a control"},
      // Without a value the parameter is no long option: its letters are read.
      {{"--post=", "--post-area=STATS"}, "Invalid option: -"},
      // The first bad parameter is the one reported.
      {{"-Z", "--post-from=x"}, "Invalid option: Z"},
      {{"--post-from=x", "-Z"}, "Invalid option: --post-from=x"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.params);
    EXPECT_EQ(p.exitCode, 1) << c.message;
    EXPECT_TRUE(p.screen.starts_with(c.message)) << "screen: " << p.screen;
    EXPECT_FALSE(readLongOptions(c.params).allValid) << c.message;
  }
  const Parsed ok = parse({"--post=/in", "--post-area=STATS", "--post-from=2:240/1.5", "--post-to=2:240/1",
                           "--post-password=PW", "--post-origin=Somewhere", "-P"});
  EXPECT_EQ(ok.exitCode, -1) << ok.screen;
  EXPECT_TRUE(ok.options.processLog);
  const LongOptions l = readLongOptions({"--post=/in", "--post-area=STATS", "--post-from=2:240/1.5"});
  EXPECT_TRUE(l.allValid);
  EXPECT_TRUE(l.onlyLong);
  EXPECT_EQ(l.post.dir, "/in");
  EXPECT_EQ(l.post.area, "STATS");
  EXPECT_EQ(l.post.from, (FtnAddress{2, 240, 1, 5}));
  EXPECT_FALSE(readLongOptions({"--post=/in", "--post-area=STATS", "-P"}).onlyLong);
}

// A directory of the program with an inbound beside it.
struct PostSandbox {
  TempDir dir;
  FixedClock clock{{2026, 12, 25}};
  MemoryFileDates dates;
  PostSandbox() {
    clock.time = localTimeOf({2026, 12, 25}, 6, 30, 0);
    std::filesystem::create_directory(inbound());
  }
  std::string inbound() const { return dir.file("inbound"); }
  RunOutcome run(const std::vector<std::string>& params, std::vector<std::string>* snapshots = nullptr,
                 const std::string& keys = "") {
    MemoryConsole mc(keys);
    const RunOutcome outcome = runProgram(params, {mc.console, clock, dates, dir.path(), dir.path()});
    if (snapshots) *snapshots = mc.display.snapshots;
    return outcome;
  }
  std::vector<std::string> files(const std::string& where) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(where)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> packets() const { return files(inbound()); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PostRun, AnInvalidPostOptionRunsNothing) {
  PostSandbox s;
  std::vector<std::string> snapshots;
  const RunOutcome r = s.run({"-P", "--post=" + s.inbound(), "--post-password=TOO_LONG_1"}, &snapshots);
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(contains(snapshots[0], "Invalid option: --post-password=TOO_LONG_1")) << snapshots[0];
  EXPECT_EQ(s.files(s.dir.path()), std::vector<std::string>{"inbound"});
  EXPECT_TRUE(s.packets().empty());
}

TEST(PostRun, WithARunThePacketHoldsTheTablesAsTheRunLeavesThem) {
  PostSandbox s;
  ASSERT_EQ(s.run({"-R"}, nullptr, "AGREE\r").exitCode, 0);
  writeFile(s.dir.file("WM.LOG"),
            "+  0000AB01.PKT  -  1000 bytes, type 2+\r\n"
            "!  From: 2:240/1.0   To: 2:240/99.7\r\n"
            "#    Conf: FIDO.STATS                  Toss: 17    Dupes: 0   Board: 001\r\n");
  const std::vector<std::string> params = {"-P", "-Q", "--post=" + s.inbound(), "--post-area=FIDO.STATS"};
  const RunOutcome r = s.run(params);
  EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(r.messages);
  ASSERT_EQ(s.packets().size(), 1u);
  const auto packet = readPacket(readFile(s.inbound() + "/" + s.packets()[0]));
  EXPECT_TRUE(packet.problems.empty());
  EXPECT_EQ(packet.header.origin().text(), "2:240/99.7");  // the first own address the run booked
  ASSERT_EQ(packet.messages.size(), 4u);
  EXPECT_EQ(packet.messages[0].dateTime, "25 Dec 26  06:30:00");  // the run's clock
  EXPECT_TRUE(contains(packet.messages[0].text, "\r    FIDO.STATS                     17"));
  EXPECT_TRUE(contains(packet.messages[0].text, "in the current month :       17\r"));
  EXPECT_TRUE(contains(packet.messages[1].text, "\r    2:240/1.0                     1000"));
  EXPECT_EQ(readFile(s.dir.file("WM.LOG")), "");  // the run's own work is done as ever

  // Alone: from the stored history, touching nothing else.
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& name : s.files(s.dir.path())) {
    if (name != "inbound") before.emplace_back(name, readFile(s.dir.file(name)));
  }
  std::FILE* out = std::tmpfile();
  const auto alone = runWithoutScreen({"--post=" + s.inbound(), "--post-area=FIDO.STATS"}, s.dates, s.dir.path(),
                                      out, &s.clock);
  std::fclose(out);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->exitCode, 0) << ::testing::PrintToString(alone->messages);
  ASSERT_EQ(s.packets().size(), 2u);
  std::vector<std::pair<std::string, std::string>> after;
  for (const std::string& name : s.files(s.dir.path())) {
    if (name != "inbound") after.emplace_back(name, readFile(s.dir.file(name)));
  }
  EXPECT_EQ(before, after);
  for (const std::string& name : s.packets()) {
    const auto p = readPacket(readFile(s.inbound() + "/" + name));
    ASSERT_EQ(p.messages.size(), 4u);
    EXPECT_TRUE(contains(p.messages[0].text, "\r    FIDO.STATS                     17")) << name;
  }
}

TEST(PostRun, AnInboundThatCannotBeWrittenFailsTheRunAfterItsWork) {
  PostSandbox s;
  ASSERT_EQ(s.run({"-R"}, nullptr, "AGREE\r").exitCode, 0);
  writeFile(s.dir.file("WM.LOG"), "#    Conf: FIDO.STATS                  Toss: 3     Dupes: 0   Board: 001\r\n");
  const RunOutcome r = s.run({"-P", "-Q", "-F", "--post=" + s.dir.file("missing"), "--post-area=FIDO.STATS",
                              "--post-from=2:240/99"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(contains(r.messages[0], "cannot post the report to " + s.dir.file("missing"))) << r.messages[0];
  EXPECT_EQ(readFile(s.dir.file("WM.LOG")), "");                          // saved and emptied
  EXPECT_TRUE(std::filesystem::exists(s.dir.file("ZRTSTAT1.TAG")));       // bulletins written
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("missing")));

  // A history without own addresses and no --post-from: a message, no packet.
  const RunOutcome none = s.run({"-Q", "--post=" + s.inbound(), "--post-area=FIDO.STATS"});
  EXPECT_EQ(none.exitCode, 1);
  ASSERT_EQ(none.messages.size(), 1u);
  EXPECT_TRUE(contains(none.messages[0], "--post-from")) << none.messages[0];
  EXPECT_TRUE(s.packets().empty());
}

TEST(PostRun, ARunThatResetsPostsNothing) {
  PostSandbox s;
  const RunOutcome r = s.run({"--post=" + s.inbound(), "--post-area=X", "--post-from=1:1/1", "-P"}, nullptr,
                             "AGREE\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(s.packets().empty());
}

}  // namespace
}  // namespace ts
