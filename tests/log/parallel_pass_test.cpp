// The quiet pass read in ranges side by side must come to exactly what
// the pass that reads line after line comes to: the tables byte for byte,
// the error list, and how far it read, wherever the ranges begin and however
// often a thread hands its sums over within its range.
#include "log/parallel_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/memory_platform.h"
#include "log/log_pass_context.h"
#include "log/log_reader.h"
#include "log_test_support.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::freshTables;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Tables that a history brings: some keys held in scattered slots, free
// slots between them, and with `fewFree` only three free slots per table,
// so that further keys go to the last slot.
std::unique_ptr<StatisticsTables> heldTables(bool fewFree) {
  auto t = freshTables();
  for (int i = 1; i <= EchoSlots; ++i) {
    if (fewFree ? (i != 5 && i != 300 && i != 799) : i % 7 == 3) {
      t->echo.tags[i].assign("HELD." + std::to_string(i % 40));  // repeats: a later slot may hold a key too
      t->echo.counts[i][CurrentColumn] = static_cast<std::uint16_t>(65530 + i % 7);
    }
  }
  const auto hold = [&](auto& table, int slots, const char* prefix) {
    for (int i = 1; i <= slots; ++i) {
      if (fewFree ? (i != 2 && i != slots / 2 && i != slots - 1) : i % 3 == 1) {
        table.addresses[i].assign(prefix + std::to_string(i % 9));
        table.bytes[i][CurrentColumn] = 2147483000 + i;
      }
    }
  };
  hold(t->uplink, UplinkSlots, "2:50/");
  hold(t->downlink, DownlinkSlots, "2:60/");
  hold(t->aka, AkaSlots, "2:70/");
  return t;
}

// The pieces random logs are made of: every kind of line, with keys that
// repeat, keys that look free, keys that tables hold, large counts, and
// odd line ends.
std::string randomLog(std::mt19937& rnd, std::size_t size) {
  const char* const tags[] = {"FIDO.GER", "HELD.3", "HELD.17", "TAGLINE.FREE", "TAGLINE", "LINUX", "A", ""};
  const char* const nodes[] = {"2:50/1", "2:60/2", "2:70/4", "1:1/1", "00000:00000/00000.00000 ", "00000:0815/1",
                               "3:3/3.1", ""};
  const auto pick = [&](const auto& list) { return std::string(list[rnd() % std::size(list)]); };
  const auto number = [&] {
    switch (rnd() % 4) {
      case 0: return std::to_string(rnd() % 10);
      case 1: return std::to_string(65000 + rnd() % 600);
      case 2: return std::to_string(2147483000 + rnd() % 647);
      default: return std::to_string(rnd() % 100000);
    }
  };
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n\r", "\r\r\n", "\n"};
  std::string log;
  while (log.size() < size) {
    std::string line;
    switch (rnd() % 12) {
      case 0: case 1: case 2: case 3: {
        line = "#    Conf: " + pick(tags);
        line.resize(39, ' ');
        line += (rnd() % 5 ? "Toss: " : "Extract: ") + number() + " ";
        break;
      }
      case 4: line = "  Packing mail for " + pick(nodes) + " (" + number() + " bytes)"; break;
      case 5: line = "+  0000" + std::to_string(rnd() % 9999) + ".PKT  -  " + number() + " bytes, created"; break;
      case 6: line = "!  From: " + pick(nodes) + "   To: " + pick(nodes); break;
      case 7: line = "*  Error - 10" + std::to_string(100 + rnd() % 300) + " writing to conference"; break;
      case 8: line = "   " + std::to_string(rnd() % 13) + " duplicate" + (rnd() % 2 ? "s" : "") + " found"; break;
      case 9: line = "Start Time : 0" + std::to_string(rnd() % 9) + " Dec 2026 01:02:03  (Wed)"; break;
      case 10: line = std::string(rnd() % 600, static_cast<char>('a' + rnd() % 26)); break;
      default: line = "   Writing to conference " + std::to_string(rnd() % 1000); break;
    }
    log += line + pick(ends);
  }
  if (rnd() % 4 == 0) log.insert(rnd() % (log.size() + 1), 1, '\x1a');
  if (rnd() % 3 == 0) log.resize(log.size() - rnd() % 3);  // a last line without its CR
  return log;
}

struct PassOutcome {
  std::unique_ptr<StatisticsTables> tables;
  std::string errorList;
  LogPassResult result;
  bool spread = false;
  int textColour = 0;
};

// One pass over the log from `start` on: spread over `threads` threads in
// ranges of `range` bytes (0: shared evenly), handing over parts of
// `partEntries` entries (0: the pass's own), or (threads 0) line after line.
PassOutcome passOver(const std::string& log, const StatisticsTables& before, std::uint64_t start, int threads,
                     std::uint64_t range, const ReadSettings& base = {}, bool searchErrors = true,
                     std::size_t partEntries = 0) {
  TempDir dir;
  writeFile(dir.file("WM.LOG"), log);
  PassOutcome out;
  out.tables = std::make_unique<StatisticsTables>(before);
  RunOptions options;
  options.processLog = true;
  options.quiet = true;
  options.searchErrors = searchErrors;
  MemoryConsole console;
  {
    ErrorList list;
    list.create(dir.file("ZRTERROR.LST"));
    LogPassContext pass(*out.tables, options, console.console, list);
    ReadSettings reading = base;
    reading.rangeBytes = range;
    reading.partEntries = partEntries;
    LogReader reader(reading);
    std::string error;
    EXPECT_TRUE(reader.open(dir.file("WM.LOG"), error, start)) << error;
    if (threads > 0) out.spread = runSpreadPass(pass, reader.descriptor(), start, threads, reading, out.result);
    if (!out.spread) {
      reader.readLines([&](std::string_view line, std::string_view previous, int duplicateColumn) {
        processLogLine(pass, line, previous, duplicateColumn);
      });
      out.result.bytesRead = reader.bytesRead();
      out.result.endedAtCtrlZ = reader.endedAtCtrlZ();
      out.result.sizeAtEnd = reader.sizeAtEnd();
    }
    list.finish();
  }
  out.errorList = readFile(dir.file("ZRTERROR.LST"));
  return out;
}

// Byte for byte: keys with their length bytes and every byte past them,
// counters and totals.
template <typename Table>
bool sameBytes(const Table& a, const Table& b) {
  return std::memcmp(&a, &b, sizeof(Table)) == 0;
}

void expectSame(const PassOutcome& got, const PassOutcome& want, const std::string& what) {
  EXPECT_TRUE(sameBytes(got.tables->echo, want.tables->echo)) << what;
  EXPECT_TRUE(sameBytes(got.tables->uplink, want.tables->uplink)) << what;
  EXPECT_TRUE(sameBytes(got.tables->downlink, want.tables->downlink)) << what;
  EXPECT_TRUE(sameBytes(got.tables->aka, want.tables->aka)) << what;
  EXPECT_EQ(got.errorList, want.errorList) << what;
  EXPECT_EQ(got.result.bytesRead, want.result.bytesRead) << what;
  EXPECT_EQ(got.result.endedAtCtrlZ, want.result.endedAtCtrlZ) << what;
  EXPECT_EQ(got.result.sizeAtEnd, want.result.sizeAtEnd) << what;
}

TEST(SpreadPass, AgreesWithTheLineByLinePassOnRandomLogs) {
  std::mt19937 rnd(2026);
  const std::unique_ptr<StatisticsTables> starts[] = {freshTables(), heldTables(false), heldTables(true)};
  // 0: the log shared evenly between the threads.
  const std::uint64_t ranges[] = {0, 37, 300, 4096, 0};
  // Parts of a few entries: the threads hand over within their ranges,
  // between the two bookings of a From line, between events.
  const std::size_t parts[] = {0, 1, 2, 7, 64};
  int spread = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string log = randomLog(rnd, 2000 + rnd() % 30000);
    const StatisticsTables& before = *starts[round % 3];
    const std::uint64_t start = round % 4 == 1 ? rnd() % (log.size() + 1) : 0;
    const std::uint64_t range = ranges[round % 5];
    const std::size_t part = parts[(round / 5) % 5];
    ReadSettings reading;
    if (round % 2) reading.scanner = LineScanner::Portable;
    if (round % 7 == 0) reading.chunkSize = 64;
    const bool searchErrors = round % 6 != 5;
    const int threads = round % 9 == 4 ? 1 : 2 + round % 7;
    const PassOutcome want = passOver(log, before, start, 0, range, {}, searchErrors);
    const PassOutcome got = passOver(log, before, start, threads, range, reading, searchErrors, part);
    const std::string what = "round " + std::to_string(round) + ", start " + std::to_string(start) + ", threads " +
                             std::to_string(threads) + ", range " + std::to_string(range) + ", part " +
                             std::to_string(part);
    spread += got.spread ? 1 : 0;
    expectSame(got, want, what);
  }
  EXPECT_GE(spread, 36);  // only a start at the very end reads nothing
}

// Short logs cut at every byte: the second range begins at each CR, between
// CR and LF, inside long lines, just before a Ctrl-Z; with three threads
// the third range begins twice as far on. Parts of one entry are handed
// over at every booking.
TEST(SpreadPass, RangesMayBeginAnywhere) {
  const std::string longLine(300, 'x');
  const std::vector<std::string> logs = {
      // The line before a From line is its packet line, the line before an
      // error names the conference; both across a range's start.
      "+  00000001.PKT  -  77 bytes\r\n!  From: 1:1/1   To: 2:2/2\r\n   3 duplicates\r\n",
      "#    Conf: FIDO                       \r\n*  Error - 10200 x\r\n" + longLine + "abc\r\n*  Error - 10130\r",
      "#    Conf: TAGLINE.X                   Toss: 5 \r\n#    Conf: REAL                        Toss: 7 \r\n"
      "#    Conf: TAGLINE.X                   Toss: 3 \r\n#    Conf: REAL                        Toss: 1 \r\n",
      "\r\n\n\r\r\n\r  Packing mail for 1:2/3 (9 bytes)\r\x1a  Packing mail for 1:2/4 (9 bytes)\r\n",
      "Start Time : 01 Dec 2026 01:02:03  (Tue)\r\n  Packing mail for 1:2/3 (2147483647 bytes)\r"
      "  Packing mail for 1:2/3 (5 bytes)\r\n",
      "\n#    Conf: LF.FIRST                    Toss: 2 \r\r\n\n\n#    Conf: LF.FIRST       Toss: 9 \r\n\r\x1a\r\n",
      // No CR at all: one line over every range, the ranges after the first
      // empty.
      "#    Conf: LF.ONLY                     Toss: 2 \n#    Conf: LF.TWO                      Toss: 3 \n",
      // Lines after a Ctrl-Z, which later ranges find but nobody books.
      "#    Conf: BEFORE                      Toss: 2 \r\n*  Error - 10200\x1a\r\n"
      "#    Conf: AFTER                       Toss: 3 \r\n!  From: 1:1/1   To: 2:2/2\r\n",
  };
  for (std::size_t n = 0; n < logs.size(); ++n) {
    const std::string& log = logs[n];
    const PassOutcome want = passOver(log, *freshTables(), 0, 0, 1);
    for (std::uint64_t range = 1; range <= log.size(); ++range) {
      for (const int threads : {2, 3}) {
        for (const std::size_t part : {std::size_t{0}, std::size_t{1}}) {
          const std::string what = "log " + std::to_string(n) + ", range " + std::to_string(range) + ", threads " +
                                   std::to_string(threads) + ", part " + std::to_string(part);
          const PassOutcome got = passOver(log, *freshTables(), 0, threads, range, {}, true, part);
          EXPECT_TRUE(got.spread) << what;
          expectSame(got, want, what);
        }
      }
    }
  }
}

// A log of many more distinct keys than one part holds, read by every
// thread count with small parts: the threads hand over again and again
// within their ranges, and may have to wait until the parts before are
// booked.
TEST(SpreadPass, ManyDistinctKeysPassThroughBoundedParts) {
  std::string log;
  for (int i = 0; i < 6000; ++i) {
    std::string line = "#    Conf: AREA." + std::to_string(i * 7919 % 5000);
    line.resize(39, ' ');
    log += line + "Toss: " + std::to_string(i % 300) + " \r\n";
    if (i % 13 == 0) log += "  Packing mail for 2:" + std::to_string(i % 400) + "/1 (" + std::to_string(i) + " bytes)\r\n";
    if (i % 17 == 0) log += "!  From: 1:" + std::to_string(i % 90) + "/2   To: 3:" + std::to_string(i % 30) + "/3\r\n";
    if (i % 101 == 0) log += "   Writing to conference " + std::to_string(i % 997) + "\r\n*  Error - 10200 x\r\n";
  }
  const std::unique_ptr<StatisticsTables> starts[] = {freshTables(), heldTables(true)};
  for (const auto& before : starts) {
    const PassOutcome want = passOver(log, *before, 0, 0, 0);
    for (const int threads : {1, 2, 5, 8}) {
      for (const std::size_t part : {std::size_t{3}, std::size_t{100}, std::size_t{0}}) {
        const PassOutcome got = passOver(log, *before, 0, threads, 0, {}, true, part);
        EXPECT_TRUE(got.spread);
        expectSame(got, want, "threads " + std::to_string(threads) + ", part " + std::to_string(part));
      }
    }
  }
}

TEST(SpreadPass, OnlyALongLogOnARegularFileIsSpread) {
  ReadSettings reading;
  reading.rangeBytes = 100;
  reading.threads = 3;
  EXPECT_EQ(passThreads(reading, 0, 99), 0);  // not one range long
  EXPECT_EQ(passThreads(reading, 0, 100), 1);  // one range: read on one thread, gathered
  EXPECT_EQ(passThreads(reading, 0, 299), 2);  // as many threads as whole ranges
  EXPECT_EQ(passThreads(reading, 0, 300), 3);
  EXPECT_EQ(passThreads(reading, 0, 1 << 20), 3);
  EXPECT_EQ(passThreads(reading, 1000, 1199), 1);  // what is left after a skipped head counts
  reading.threads = 1;
  EXPECT_EQ(passThreads(reading, 0, 1 << 20), 0);
  reading.threads = 0;
  reading.rangeBytes = 0;
  EXPECT_EQ(passThreads(reading, 0, kLeastRangeBytes - 1), 0);
  EXPECT_GE(passThreads(reading, 0, kLeastRangeBytes), 1);
  EXPECT_LE(passThreads(reading, 0, std::uint64_t{1} << 40), kMostPassThreads);

  // A pipe cannot be read in ranges: the pass reads it line after line.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  auto tables = freshTables();
  RunOptions options;
  options.quiet = true;
  MemoryConsole console;
  ErrorList list;
  LogPassContext pass(*tables, options, console.console, list);
  LogPassResult result;
  EXPECT_FALSE(runSpreadPass(pass, ends[0], 0, 3, reading, result));
  ::close(ends[0]);
  ::close(ends[1]);
}

// Through the whole pass: a quiet run spreads a long log, a shown one
// reads it line after line, and both end the same.
TEST(SpreadPass, TheWholeQuietPassAgreesWithTheShownOne) {
  std::mt19937 rnd(25);
  const std::string log = randomLog(rnd, 200000);
  testing::PassRun shown;
  shown.options.searchErrors = true;
  shown.run(log);
  testing::PassRun quiet;
  quiet.options.quiet = true;
  quiet.options.searchErrors = true;
  writeFile(quiet.options.logFilePath, log);
  ReadSettings reading;
  reading.threads = 4;
  reading.rangeBytes = 40000;
  reading.partEntries = 50;
  const LogPassResult r = runLogPass(*quiet.tables, quiet.options, quiet.console, quiet.dir.path(), reading);
  EXPECT_TRUE(sameBytes(quiet.tables->echo, shown.tables->echo));
  EXPECT_TRUE(sameBytes(quiet.tables->uplink, shown.tables->uplink));
  EXPECT_TRUE(sameBytes(quiet.tables->downlink, shown.tables->downlink));
  EXPECT_TRUE(sameBytes(quiet.tables->aka, shown.tables->aka));
  EXPECT_EQ(quiet.errorList(), shown.errorList());
  EXPECT_EQ(r.bytesRead, log.find('\x1a') == std::string::npos ? log.size() : log.find('\x1a'));
  EXPECT_EQ(quiet.console.model().textColour(), LightGreen);
}

}  // namespace
}  // namespace ts
