// The log pass as a whole: what a log does to the tables, to ZRTERROR.LST
// and to the screen.
#include "log/log_pass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "log/log_pass_context.h"
#include "log/traffic.h"
#include "log_test_support.h"

namespace ts {
namespace {

using testing::crlfLines;
using testing::PassRun;
using Pause = testing::BellCountingSleeper::Pause;

// The expected texts are compared byte for byte, so the 78 dashes and the six leading blanks of
// the advice lines count as much as the words.
const std::string kSeparator(78, '-');
const std::string kAdviceDisk = "      use wcrepair for rebuild and check free disk space.";
const std::string kAdviceRebuild = "      use wcrepair for rebuild.";

// The lead-in is 11 characters, so the tag starts at column 12 and the padding puts "Toss: " at
// column 40. That leaves 28 columns for the tag, of which the pass keeps 27: "FIDO.SYSOP" comes
// back with 17 blanks behind it. A tag over 28 characters would be cut by the resize. The blank
// after the count ends the number.
std::string confLine(const std::string& tag, const std::string& count) {
  std::string line = "#    Conf: " + tag;
  line.resize(39, ' ');
  return line + "Toss: " + count + " ";
}

// The progress pane of the status screen, as the pass finds it.
void enterProgressPane(Console& console) {
  console.window(3, 5, 37, 22);
  console.textBackground(Blue);
  console.textColor(White);
  console.clrScr();
}

std::string paneRow(const Console& console, int row) { return console.model().rowText(4 + row, 3, 37); }

// Each list entry is put together from several log lines. The conference is the last three
// characters of the line before the error, the packet name comes from the "+" line, and both
// addresses come from the From line. The heading drops the weekday, and an empty line ends the
// list.
TEST(ErrorList, TheExampleListByteForByte) {
  PassRun p;
  p.options.searchErrors = true;
  p.options.quiet = true;
  p.run(crlfLines({"Start Time : 05 Mar 1994 03:12:45  (Sat)", "+  0000ABCD.PKT  -  512 bytes",
                   "!  From: 1:2/3.0   To: 1:2/4.0", "   Writing to conference 042",
                   "*  Error - 10200 writing message header", "   2 duplicates found"}));
  EXPECT_EQ(p.errorList(), kSeparator + "\r\n" +
                               "WildMail run at 05 Mar 1994 03:12:45\r\n"
                               "Error 10200 in conf 042\r\n" +
                               kAdviceDisk + "\r\n" +
                               "2 duplicate messages in 0000ABCD.PKT\r\n"
                               "received from : 1:2/3.0 for 1:2/4.0 - please inform routing sysop.\r\n"
                               "\r\n");
}

// The list is rewritten even when no errors are searched for, so the old content must be gone. The
// six bells are three from the error alert and three from the duplicate alert.
TEST(ErrorList, WithoutSearchErrorsHoldsOneEmptyLine) {
  PassRun p;
  testing::writeFile(p.dir.file("ZRTERROR.LST"), "old list\r\n");
  p.run(crlfLines({"Start Time : 05 Mar 1994 03:12:45", "   conf 042", "*  Error - 10200 x", "   2 duplicates"}));
  EXPECT_EQ(p.errorList(), "\r\n");
  EXPECT_EQ(p.console.model().bells(), 6u);  // the alerts still ring
}

// A Ctrl-Z in the first byte ends the log before its error line is seen, so both logs behave
// alike: they open, book nothing and ring nothing.
TEST(ErrorList, EmptyLogAndLeadingCtrlZGiveJustTheEndLine) {
  for (const std::string& log : {std::string(), std::string("\x1a" "*  Error - 10200 x\r\n")}) {
    PassRun p;
    p.options.searchErrors = true;
    const LogPassResult r = p.run(log);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(p.errorList(), "\r\n");
    EXPECT_EQ(p.tables->echo.totals[SessionTotal], 0);
    EXPECT_EQ(p.console.model().bells(), 0u);
  }
}

// The pass remembers the last conference reported. 10200 in 042 is reported, then 10130 and 10170
// are dropped because the conference is still 042. The From line of the second packet resets the
// memory to "000", so 10999 in 042 is reported again.
TEST(ErrorList, AnErrorIsReportedOncePerConferenceAndPacket) {
  PassRun p;
  p.options.searchErrors = true;
  p.run(crlfLines({"+  00000001.PKT  -  100 bytes", "!  From: 1:1/1   To: 1:1/2", "   conf 042",
                   "*  Error - 10200 a", "   conf 042", "*  Error - 10130 b", "   conf 042", "*  Error - 10170 c",
                   "+  00000002.PKT  -  100 bytes", "!  From: 1:1/1   To: 1:1/2", "   conf 042",
                   "*  Error - 10999 d"}));
  EXPECT_EQ(p.errorList(), "Error 10200 in conf 042\r\n" + kAdviceDisk + "\r\nError 10999 in conf 042\r\n\r\n");
  // Each pair holds the bells rung so far and the length of the pause. An error alert rings twice,
  // pauses and rings once more, so the second one pauses at 3 + 2 = 5 bells. Two pauses for four
  // error lines show that a dropped error gives no alert either.
  EXPECT_EQ(p.sleeper.pauses, (std::vector<Pause>{{2, 1000}, {5, 1000}}));
}

// 10200 and 10170 get the disk advice, 10130 the rebuild advice, other codes none. Every error has
// its own conference, since a repeated one would be dropped. The last line ends after four digits:
// 1020 is listed as it stands and does not pass for 10200.
TEST(ErrorList, AdviceByErrorCode) {
  PassRun p;
  p.options.searchErrors = true;
  p.options.quiet = true;
  p.run(crlfLines({"   conf 042", "*  Error - 10200 a", "   conf 043", "*  Error - 10130 b", "   conf 044",
                   "*  Error - 10170 c", "   conf 045", "*  Error - 12345 d", "   conf 046", "*  Error - 1020"}));
  EXPECT_EQ(p.errorList(), "Error 10200 in conf 042\r\n" + kAdviceDisk +
                               "\r\n"
                               "Error 10130 in conf 043\r\n" +
                               kAdviceRebuild +
                               "\r\n"
                               "Error 10170 in conf 044\r\n" +
                               kAdviceDisk +
                               "\r\n"
                               "Error 12345 in conf 045\r\n"
                               "Error 1020 in conf 046\r\n"
                               "\r\n");
}

TEST(ErrorList, ConferenceRules) {
  struct Case {
    std::vector<std::string> log;
    std::string list;
  };
  const Case cases[] = {
      // After a From line the last conference is "000": an error there is not reported.
      {{"!  From: 1:1/1   To: 1:1/2", "   conf 000", "*  Error - 10130 x"}, "\r\n"},
      // Without a From line before, "000" is also the start value.
      {{"   conf 000", "*  Error - 10130 x"}, "\r\n"},
      // An error line right after another takes the last 3 characters of that line.
      {{"   conf 042", "*  Error - 10130 write 077", "*  Error - 10130 again"},
       "Error 10130 in conf 042\r\n" + kAdviceRebuild + "\r\nError 10130 in conf 077\r\n" + kAdviceRebuild +
           "\r\n\r\n"},
      // The first line of a log has an empty conference, which differs from "000".
      {{"*  Error - 10200 x"}, "Error 10200 in conf \r\n" + kAdviceDisk + "\r\n\r\n"},
      // A conference of fewer than 3 characters is the whole line before.
      {{"42", "*  Error - 10130 x"}, "Error 10130 in conf 42\r\n" + kAdviceRebuild + "\r\n\r\n"},
  };
  // Every case needs a run of its own, because the remembered conference would otherwise carry
  // over and suppress or allow an error in the next case.
  for (const Case& c : cases) {
    PassRun p;
    p.options.searchErrors = true;
    p.options.quiet = true;
    p.run(crlfLines(c.log));
    EXPECT_EQ(p.errorList(), c.list) << c.log.back();
  }
}

// The count is handled as text: from column 4 up to the duplicate mark, at most 6 characters. The
// singular needs exactly "1", so " 1" and "01" both give "messages". With the mark before column 4
// the text is empty and the line starts with a blank; "1234567" loses its last digit.
TEST(ErrorList, DuplicateCountLines) {
  struct Case {
    std::string line, countLine;
  };
  const Case cases[] = {
      {"   1 duplicate", "1 duplicate message in 0000ABCD.PKT"},
      {"    1 duplicate", " 1 duplicate messages in 0000ABCD.PKT"},
      {"   01 duplicate", "01 duplicate messages in 0000ABCD.PKT"},
      {"   12 duplicates", "12 duplicate messages in 0000ABCD.PKT"},
      {" duplicate", " duplicate messages in 0000ABCD.PKT"},
      {"   1234567 duplicates", "123456 duplicate messages in 0000ABCD.PKT"},
  };
  for (const Case& c : cases) {
    PassRun p;
    p.options.searchErrors = true;
    p.options.quiet = true;
    p.run(crlfLines({"+  0000ABCD.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", c.line}));
    EXPECT_EQ(p.errorList(),
              c.countLine + "\r\nreceived from : 1:2/3.0 for 1:2/4.0 - please inform routing sysop.\r\n\r\n")
        << c.line;
  }
}

// Packet name, sender and receiver start out empty, and the entry is still written. The fixed
// words and ".PKT" stay, which leaves two blanks where each address would stand.
TEST(ErrorList, DuplicateBeforeAnyFromLineHasAnEmptyPacket) {
  PassRun p;
  p.options.searchErrors = true;
  p.run(crlfLines({"   3 duplicates"}));
  EXPECT_EQ(p.errorList(), "3 duplicate messages in .PKT\r\nreceived from :  for  - please inform routing sysop.\r\n\r\n");
}

TEST(ErrorList, ErrorComesBeforeDuplicateOnOneLine) {
  PassRun p;
  p.options.searchErrors = true;
  enterProgressPane(p.console);
  p.run(crlfLines({"+  0000ABCD.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", "   conf 042",
                   "*  Error - 10200 and 3 duplicates"}));
  // The count text is columns 4 up to the mark, cut to 6 characters.
  EXPECT_EQ(p.errorList(), "Error 10200 in conf 042\r\n" + kAdviceDisk +
                               "\r\nError  duplicate messages in 0000ABCD.PKT\r\n"
                               "received from : 1:2/3.0 for 1:2/4.0 - please inform routing sysop.\r\n\r\n");
  // The error alert rings its three bells first. The duplicate alert then rings one, which makes
  // 4, pauses for 800 and rings two more, 6 in all.
  EXPECT_EQ(p.sleeper.pauses, (std::vector<Pause>{{2, 1000}, {4, 800}}));
  EXPECT_EQ(p.console.model().bells(), 6u);
}

// Each start line gives a separator and a heading, even when no error follows. A short date is
// taken as far as it goes, and a line without a date leaves "at " with its trailing blank.
TEST(ErrorList, RunHeadingsOnlyWithSearchErrors) {
  PassRun p;
  p.options.searchErrors = true;
  p.run(crlfLines({"Start Time : 05 Mar 1994 03:12:45", "Start Time : 06 Mar", "Start Time"}));
  EXPECT_EQ(p.errorList(), kSeparator + "\r\nWildMail run at 05 Mar 1994 03:12:45\r\n" + kSeparator +
                               "\r\nWildMail run at 06 Mar\r\n" + kSeparator + "\r\nWildMail run at \r\n\r\n");
}

TEST(Alerts, ErrorAlertTextColoursBellsAndPause) {
  PassRun p;
  enterProgressPane(p.console);
  p.run(crlfLines({"   conf 042", "*  Error - 10200 writing"}));
  const std::string text = "Error 10200 in 042" + std::string(17, ' ');
  ASSERT_EQ(text.size(), 35u);
  EXPECT_EQ(paneRow(p.console, 1), text);
  // The whole width is checked, since the 17 padding blanks must be red as well as the 18
  // characters of text.
  for (int column = 3; column <= 37; ++column) {
    EXPECT_EQ(p.console.model().cell(column, 5).fg, White);
    EXPECT_EQ(p.console.model().cell(column, 5).bg, Red);
  }
  // beep, beep, pause 1000, beep; then the background is blue again.
  EXPECT_EQ(p.sleeper.pauses, (std::vector<Pause>{{2, 1000}}));
  EXPECT_EQ(p.console.model().bells(), 3u);
  EXPECT_EQ(p.console.model().backgroundColour(), Blue);
  EXPECT_EQ(p.console.model().textColour(), LightGreen);  // the end of the pass
}

TEST(Alerts, DuplicateAlertTextColoursBellsAndPause) {
  PassRun p;
  enterProgressPane(p.console);
  p.run(crlfLines({"+  0000ABCD.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", "   2 duplicates"}));
  // Row 1 holds the From line's booking; the alert starts with an empty line.
  EXPECT_EQ(paneRow(p.console, 1), "From:1:2/3.0 Aka:1:2/4.0           ");
  EXPECT_EQ(paneRow(p.console, 2), std::string(35, ' '));
  EXPECT_EQ(paneRow(p.console, 3), "Duplicate in 0000ABCD.PKT          ");
  EXPECT_EQ(paneRow(p.console, 4), "from : 1:2/3.0                     ");
  EXPECT_EQ(p.console.model().cell(3, 7).fg, White);
  EXPECT_EQ(p.console.model().cell(3, 7).bg, Red);
  EXPECT_EQ(p.console.model().cell(3, 8).bg, Red);
  // beep, pause 800, beep, beep.
  EXPECT_EQ(p.sleeper.pauses, (std::vector<Pause>{{1, 800}}));
  EXPECT_EQ(p.console.model().bells(), 3u);
  EXPECT_EQ(p.console.model().backgroundColour(), Blue);
}

TEST(Alerts, QuietShowsNothingButTheListIsFilled) {
  PassRun p;
  p.options.quiet = true;
  p.options.searchErrors = true;
  enterProgressPane(p.console);
  // The count is taken after the pane has been drawn, because the drawing itself may change the
  // display.
  const unsigned long changesBefore = p.display.changes;
  p.run(crlfLines({"+  0000ABCD.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", "   conf 042",
                   "*  Error - 10200 x", "   2 duplicates", confLine("FIDO", "3"),
                   "  Packing mail for 1:2/5.0 (2048 bytes)"}));
  EXPECT_EQ(p.display.changes, changesBefore);
  EXPECT_EQ(p.console.model().bells(), 0u);
  EXPECT_TRUE(p.sleeper.pauses.empty());
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(paneRow(p.console, row), std::string(35, ' '));
  EXPECT_NE(p.errorList(), "\r\n");
  // Quiet affects the screen and the bells, while the tables are filled as usual.
  EXPECT_EQ(p.tables->uplink.totals[SessionTotal], 512);
}

TEST(Bookings, KeyLinesInTheProgressPaneInTheirColours) {
  PassRun p;
  enterProgressPane(p.console);
  p.run(crlfLines({"+  0000ABCD.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", confLine("FIDO.SYSOP", "12"),
                   "  Packing mail for 1:2/5.0 (2048 bytes)",
                   "!  From: 12345678901234567890123456789   To: 2:2/2.2"}));
  // Each booking takes a new row, so the rows follow the order of the log lines. Row 1 of the pane
  // is the first one written after the clear.
  EXPECT_EQ(paneRow(p.console, 1), "From:1:2/3.0 Aka:1:2/4.0           ");
  EXPECT_EQ(paneRow(p.console, 2), "FIDO.SYSOP" + std::string(25, ' '));  // the tag carries its 17 blanks
  EXPECT_EQ(paneRow(p.console, 3), "1:2/5.0" + std::string(28, ' '));
  // A From line of up to 58 characters goes on in the next row.
  EXPECT_EQ(paneRow(p.console, 4), "From:123456789012345678901234 Aka:2");
  EXPECT_EQ(paneRow(p.console, 5), ":2/2.2" + std::string(29, ' '));
  EXPECT_EQ(p.console.model().cell(3, 5).fg, LightMagenta);
  EXPECT_EQ(p.console.model().cell(3, 6).fg, LightBlue);
  EXPECT_EQ(p.console.model().cell(3, 7).fg, LightRed);
  EXPECT_EQ(p.console.model().cell(3, 5).bg, Blue);
  EXPECT_EQ(p.console.model().textColour(), LightGreen);
}

// The size on a "+" line is booked by the From line after it, once under the sender and once under
// the receiver. Here one sender collects 512 + 100 = 612 in a single uplink slot, while the two
// receivers split the same bytes over two aka slots. Both session totals must therefore agree.
TEST(Bookings, InboundPacketsGoToUplinkAndAka) {
  PassRun p;
  p.options.quiet = true;
  p.run(crlfLines({"+  00000001.PKT  -  512 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", "+  00000002.PKT  -  100 bytes",
                   "!  From: 1:2/3.0   To: 1:2/9.0"}));
  const StatisticsTables& t = *p.tables;
  EXPECT_EQ(t.uplink.addresses[1].view(), "1:2/3.0");
  EXPECT_EQ(t.uplink.bytes[1][CurrentColumn], 612);
  EXPECT_EQ(t.uplink.addresses[2].view(), FreeNodeAddress);
  EXPECT_EQ(t.aka.addresses[1].view(), "1:2/4.0");
  EXPECT_EQ(t.aka.bytes[1][CurrentColumn], 512);
  EXPECT_EQ(t.aka.addresses[2].view(), "1:2/9.0");
  EXPECT_EQ(t.aka.bytes[2][CurrentColumn], 100);
  EXPECT_EQ(t.uplink.totals[SessionTotal], 612);
  EXPECT_EQ(t.aka.totals[SessionTotal], 612);
  // The pass books into the current column and must leave columns 1 to 12 at zero.
  for (int column = 1; column <= 12; ++column) EXPECT_EQ(t.uplink.bytes[1][column], 0);
}

// A tag matches a slot only if case, padding and length are all equal, so "FIDO.SYSOP" takes three
// slots here: padded, in lower case, and unpadded from a line that ends after the name. The padded
// one adds up 12 + 3 = 15.
TEST(Bookings, AreaTagsClaimSlotsInOrderAndAreComparedWhole) {
  PassRun p;
  p.options.quiet = true;
  p.run(crlfLines({confLine("FIDO.SYSOP", "12"), confLine("fido.sysop", "1"), confLine("FIDO.SYSOP", "3"),
                   "#    Conf: FIDO.SYSOP", confLine("NET.DEV", "99999"), confLine("NET.DEV", "-4"),
                   confLine("NET.DEV", "$10")}));
  const EchoTable& e = p.tables->echo;
  const std::string padded = "FIDO.SYSOP" + std::string(17, ' ');
  EXPECT_EQ(e.tags[1].view(), padded);
  EXPECT_EQ(e.counts[1][CurrentColumn], 15);
  EXPECT_EQ(e.tags[2].view(), "fido.sysop" + std::string(17, ' '));
  EXPECT_EQ(e.tags[3].view(), "FIDO.SYSOP");  // the same name at the end of a shorter line
  EXPECT_EQ(e.counts[3][CurrentColumn], 0);
  // Counts outside 0..65535 count as 0, but the area still gets its slot.
  EXPECT_EQ(e.tags[4].view(), "NET.DEV" + std::string(20, ' '));
  // 99999 and -4 count as 0, and "$10" is read as hexadecimal, which gives 16.
  EXPECT_EQ(e.counts[4][CurrentColumn], 16);
  EXPECT_EQ(e.totals[SessionTotal], 12 + 1 + 3 + 16);
  // Slot 5 still has its placeholder, so the seven lines claimed exactly four slots.
  EXPECT_EQ(e.tags[5].view().substr(0, 7), "TAGLINE");
}

// An echo cell holds 16 bits: 65535 + 2 = 65537 wraps to 1. The session total is kept separately
// and takes the full 2, so cell and total need not match.
TEST(Bookings, EchoCellWrapsWhileTheTotalGrows) {
  PassRun p;
  p.options.quiet = true;
  const std::string tag = "FIDO" + std::string(23, ' ');
  p.tables->echo.tags[1].assign(tag);
  p.tables->echo.counts[1][CurrentColumn] = 65535;
  p.run(crlfLines({confLine("FIDO", "2")}));
  EXPECT_EQ(p.tables->echo.counts[1][CurrentColumn], 1);
  EXPECT_EQ(p.tables->echo.totals[SessionTotal], 2);
}

// Adding 20 to INT32_MAX - 10 passes the limit by 10. The first step over it gives INT32_MIN, the
// other nine lead to INT32_MIN + 9. The address is set beforehand so that the booking finds slot 1
// and adds to the prepared value.
TEST(Bookings, ByteCountersWrapAt32Bits) {
  PassRun p;
  p.options.quiet = true;
  p.tables->downlink.addresses[1].assign("1:2/5.0");
  p.tables->downlink.bytes[1][CurrentColumn] = INT32_MAX - 10;
  p.tables->downlink.totals[SessionTotal] = INT32_MAX - 10;
  p.run(crlfLines({"  Packing mail for 1:2/5.0 (20 bytes)"}));
  EXPECT_EQ(p.tables->downlink.bytes[1][CurrentColumn], INT32_MIN + 9);
  EXPECT_EQ(p.tables->downlink.totals[SessionTotal], INT32_MIN + 9);
}

// The table has 40 slots. When all are taken and no key matches, the booking falls to slot 40,
// which keeps its own key, so the name of the 41st sender is lost.
TEST(Bookings, TheLastSlotTakesEveryFurtherKey) {
  PassRun p;
  enterProgressPane(p.console);
  std::vector<std::string> log;
  for (int i = 1; i <= 41; ++i) log.push_back("!  From: 2:240/" + std::to_string(i) + "   To: 2:240/0");
  p.run(crlfLines(log));
  const UplinkTable& u = p.tables->uplink;
  EXPECT_EQ(u.addresses[40].view(), "2:240/40");
  // The 41st sender books into slot 40, and the screen shows slot 40's key.
  const ConsoleModel& m = p.console.model();
  EXPECT_EQ(m.rowText(22, 3, 37), std::string(35, ' '));
  EXPECT_EQ(m.rowText(21, 3, 37), "From:2:240/40 Aka:2:240/0          ");
}

// An echo or downlink slot counts as free when its key merely begins like a placeholder.
// "TAGLINE.SPECIAL" books 5 into slot 1, which still looks free, so "REAL.AREA" takes over the key
// and adds its 7 to make 12. The downlink does the same with 100 + 50 = 150.
TEST(Bookings, FreeLookingKeysAreTakenOverWithTheirCounts) {
  PassRun p;
  p.options.quiet = true;
  p.run(crlfLines({confLine("TAGLINE.SPECIAL", "5"), confLine("REAL.AREA", "7"),
                   "  Packing mail for 00000:0815/1 (100 bytes)", "  Packing mail for 2:2/2 (50 bytes)",
                   "!  From: 00000:00000/00000.00000    To: 1:1/1", "!  From: 1:1/9   To: 1:1/1"}));
  const StatisticsTables& t = *p.tables;
  EXPECT_EQ(t.echo.tags[1].view(), "REAL.AREA" + std::string(18, ' '));
  EXPECT_EQ(t.echo.counts[1][CurrentColumn], 12);
  EXPECT_EQ(t.downlink.addresses[1].view(), "2:2/2");
  EXPECT_EQ(t.downlink.bytes[1][CurrentColumn], 150);
  // Uplink slots are free only on the exact placeholder, which this sender is.
  EXPECT_EQ(t.uplink.addresses[1].view(), "1:1/9");
}

// Without the colon the sender comes out empty, and the receiver is whatever stands from column 7
// on, "m 1:1/1". An empty address is not the free marker, so slot 1 stays claimed and the second
// empty sender matches it: 10 + 20 = 30.
TEST(Bookings, EmptySendersShareOneSlot) {
  PassRun p;
  p.options.quiet = true;
  p.run(crlfLines({"+  00000001.PKT  -  10 bytes", "!  From 1:1/1", "+  00000002.PKT  -  20 bytes",
                   "!  From 1:1/1", "!  From: 1:1/5   To: 1:1/1"}));
  const StatisticsTables& t = *p.tables;
  EXPECT_EQ(t.uplink.addresses[1].view(), "");
  EXPECT_EQ(t.uplink.bytes[1][CurrentColumn], 30);
  EXPECT_EQ(t.aka.addresses[1].view(), "m 1:1/1");
  EXPECT_EQ(t.uplink.addresses[2].view(), "1:1/5");
  EXPECT_EQ(t.uplink.bytes[2][CurrentColumn], 0);  // the line before it is no packet line
}

// The booking functions are called directly, because a full pass ends by setting LightGreen and
// would hide the colour of each booking. Setting a colour does not count as a display change.
TEST(Bookings, ColoursAreSetAlsoWhenQuiet) {
  PassRun p;
  p.options.quiet = true;
  ErrorList list;
  LogPassContext pass(*p.tables, p.options, p.console, list);
  bookInboundPacket(pass, "1:1/1", "1:1/2", 5);
  EXPECT_EQ(p.console.model().textColour(), LightMagenta);
  bookAreaCount(pass, "FIDO", 1);
  EXPECT_EQ(p.console.model().textColour(), LightBlue);
  bookOutboundPacket(pass, "1:1/3", 5);
  EXPECT_EQ(p.console.model().textColour(), LightRed);
  EXPECT_EQ(p.display.changes, 0u);
}

TEST(LogPass, LongLinesCtrlZAndLineEndsTogether) {
  PassRun p;
  p.options.quiet = true;
  std::string longConf = confLine("LONG.AREA", "4");
  // The padding starts behind the blank that ends the count, so the count is still read as 4
  // although the line is 300 characters long.
  longConf.resize(300, 'x');
  ASSERT_GE(longConf.size(), 300u);
  // A lone CR ends the NEXT line, while a lone LF is ordinary text and becomes part of the tag
  // "LF\nAREA". The LF after that line's count does no harm either. Everything from the Ctrl-Z on
  // is ignored, so NEVER gets no slot.
  const std::string log = longConf + "\r\n" + confLine("NEXT", "1") + "\r" + confLine("LF\nAREA", "2") + "\n\r\n" +
                          confLine("LAST", "3") + "\x1a" + confLine("NEVER", "9") + "\r\n";
  const LogPassResult r = p.run(log);
  const EchoTable& e = p.tables->echo;
  EXPECT_EQ(e.tags[1].view(), "LONG.AREA" + std::string(18, ' '));
  EXPECT_EQ(e.counts[1][CurrentColumn], 4);
  EXPECT_EQ(e.tags[2].view(), "NEXT" + std::string(23, ' '));
  EXPECT_EQ(e.tags[3].view(), "LF\nAREA" + std::string(20, ' '));
  EXPECT_EQ(e.counts[3][CurrentColumn], 2);
  EXPECT_EQ(e.tags[4].view(), "LAST" + std::string(23, ' '));
  EXPECT_EQ(e.counts[4][CurrentColumn], 3);  // a last line ended by Ctrl-Z instead of CR LF
  EXPECT_EQ(e.tags[5].view().substr(0, 7), "TAGLINE");
  EXPECT_EQ(e.totals[SessionTotal], 4 + 1 + 2 + 3);
  EXPECT_TRUE(r.endedAtCtrlZ);
  // The position of the Ctrl-Z equals the number of bytes before it, so the mark itself is not
  // counted as read. The size at the end still covers the whole file.
  EXPECT_EQ(r.bytesRead, log.find('\x1a'));
  EXPECT_EQ(r.sizeAtEnd, log.size());
}

// A last line without a line end counts as read: "a", CR, LF and "b" are 4 bytes, the same as the
// file size.
TEST(LogPass, ReportsHowFarItRead) {
  PassRun p;
  const LogPassResult r = p.run("a\r\nb");
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.bytesRead, 4u);
  EXPECT_FALSE(r.endedAtCtrlZ);
  EXPECT_EQ(r.sizeAtEnd, 4u);
}

TEST(LogPass, AMissingLogIsReportedAndTouchesNothing) {
  PassRun p;
  p.options.logFilePath = p.dir.file("NOWHERE/WM.LOG");
  // The pass is called directly, since p.run() takes a log text and here the path must lead to no
  // file. The log must be opened before the list is created, or a failed open would leave a
  // ZRTERROR.LST behind.
  const LogPassResult r = runLogPass(*p.tables, p.options, p.console, p.dir.path());
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.openError, std::strerror(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(p.dir.file("ZRTERROR.LST")));
  EXPECT_EQ(p.tables->echo.tags[1].view().substr(0, 7), "TAGLINE");
  EXPECT_EQ(p.display.changes, 0u);
}

TEST(LogPass, DownlinkOnlyAtColumnSeven) {
  PassRun p;
  p.options.quiet = true;
  // The first line has "ing ma" at column 1 and again at column 7, where the second line has it
  // once. It is still not booked, so a later match at column 7 is not enough. The total of 7
  // confirms that its 100 bytes went nowhere.
  p.run(crlfLines({"ing maing mail for 1:2/5.0 (100 bytes)", "  Packing mail for 1:2/6.0 (7 bytes)"}));
  EXPECT_EQ(p.tables->downlink.addresses[1].view(), "1:2/6.0");
  EXPECT_EQ(p.tables->downlink.totals[SessionTotal], 7);
}

}  // namespace
}  // namespace ts
