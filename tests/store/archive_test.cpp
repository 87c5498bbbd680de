#include "store/archive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "store/file_ops.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>

namespace ts {
namespace {

using testing::TempDir;
using testing::writeFile;

std::unique_ptr<StatisticsTables> freeTables() {
  auto t = std::make_unique<StatisticsTables>();
  for (auto& tag : t->echo.tags) tag.assign("TAGLINE");
  for (auto& a : t->uplink.addresses) a.assign(FreeNodeAddress);
  for (auto& a : t->downlink.addresses) a.assign(FreeDownlinkPrefix);
  for (auto& a : t->aka.addresses) a.assign(FreeNodeAddress);
  return t;
}

// One query's rows as "a|b|c" lines.
std::string query(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          const unsigned char* text = sqlite3_column_text(s, i);
          out += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out += "\n";
      }
    } else {
      out = std::string("error: ") + sqlite3_errmsg(h);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  return out;
}

ArchivePayload onePayload(std::uint64_t id, int month, std::int64_t value, std::int64_t booked) {
  ArchivePayload p;
  ArchivePayload::Run run;
  run.id = id;
  run.time = "2026-12-0" + std::to_string(id % 9 + 1) + "T06:00:00";
  run.log = "/var/log/WM.LOG";
  run.bytes = 100;
  run.sessions.push_back({0, "SYSOP.GER", booked});
  ArchivePayload::Added added;
  static_cast<ArchivePayload::Month&>(added) = {0, "SYSOP.GER", month, value, false};
  added.booked = booked;
  run.months.push_back(added);
  p.runs.push_back(run);
  p.kept.push_back({0, "SYSOP.GER", month - 1, 77, false});
  return p;
}

std::optional<std::string> store(const TempDir& dir, PosixFileOps& ops, const ArchivePayload& p, int busy = 3000) {
  std::optional<NewFile> written;
  std::optional<std::string> note;
  if (auto failure = writeArchivePayload(dir.path(), ops, p, written, note)) return failure;
  if (note) return note;
  EXPECT_TRUE(written.has_value());
  return applyArchivePayload(dir.path(), ops, busy);
}

// What a run booked, the month in progress and the one a rollover closed,
// the other columns under their months (not 0 only), free slots left out,
// the last slot marked, echo counts wrapping at 16 bits.
TEST(ArchivePayload, TakesBookingsMonthsAndColumnsFromTheTables) {
  auto t = freeTables();
  t->months.inProgress = YearMonth{2026, 12};
  t->echo.tags[1].assign("SYSOP.GER   ");
  t->echo.counts[1][CurrentColumn] = 4;
  t->echo.counts[1][1] = 9;    // January 2026
  t->echo.counts[1][12] = 5;   // December 2025
  t->echo.counts[1][11] = 13;  // November 2026, the month just closed
  t->beforePass.echo[1] = 65530;
  t->echo.tags[EchoSlots].assign("M\x84RCHEN");
  t->echo.counts[EchoSlots][CurrentColumn] = 2;
  t->beforePass.echo[EchoSlots] = 2;
  t->uplink.addresses[1].assign("2:246/1001.0");
  t->uplink.bytes[1][CurrentColumn] = -5;
  t->closed = ClosedMonth{{2026, 11}, {}};
  t->closed->values.echo[1] = 13;

  const ArchivePayload p = archivePayload(*t, ArchiveRun{0, "WM.LOG", 1234}, 42);
  ASSERT_EQ(p.runs.size(), 1u);
  const auto& run = p.runs[0];
  EXPECT_EQ(run.id, 42u);
  EXPECT_EQ(run.bytes, 1234u);
  ASSERT_EQ(run.sessions.size(), 2u);  // Märchen booked nothing
  EXPECT_EQ(run.sessions[0].key, "SYSOP.GER");
  EXPECT_EQ(run.sessions[0].value, 10);  // 65530 + 10 wraps to 4
  EXPECT_EQ(run.sessions[1].table, 1);
  EXPECT_EQ(run.sessions[1].value, -5);
  ASSERT_EQ(run.months.size(), 3u);
  const int dec26 = monthIndex({2026, 12});
  EXPECT_EQ(run.months[0].month, dec26);
  EXPECT_EQ(run.months[0].value, 4);
  EXPECT_EQ(run.months[0].booked, 10);
  EXPECT_EQ(run.months[1].key, "M\u00e4RCHEN");
  EXPECT_TRUE(run.months[1].overflow);
  EXPECT_FALSE(run.months[0].overflow);

  std::vector<std::pair<int, std::int64_t>> kept;
  for (const auto& m : p.kept) {
    EXPECT_EQ(m.key, "SYSOP.GER");
    kept.push_back({m.month, m.value});
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::pair<int, std::int64_t>>{
                      {monthIndex({2025, 12}), 5}, {monthIndex({2026, 1}), 9}, {monthIndex({2026, 11}), 13}}));
}

TEST(ArchivePayload, DecodesWhatItEncodesAndRefusesADamagedOne) {
  ArchivePayload p = mergePayloads(onePayload(1, 100, 3, 3), onePayload(2, 100, 8, 5));
  p.runs[0].log = "odd path\nwith 2:3 \xff bytes";
  p.runs[1].sessions.push_back({2, "2:246/1.0", -7});
  const std::string text = encodePayload(p);
  const auto back = decodePayload(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(encodePayload(*back), text);
  ASSERT_EQ(back->runs.size(), 2u);
  EXPECT_EQ(back->runs[0].log, p.runs[0].log);
  EXPECT_EQ(back->runs[1].sessions[1].value, -7);
  EXPECT_EQ(back->kept.size(), 1u);  // the same month of the same key once, the newer
  for (std::size_t at : {std::size_t{5}, text.size() / 2, text.size() - 3}) {
    std::string bad = text;
    bad[at] ^= 1;
    EXPECT_FALSE(decodePayload(bad).has_value()) << at;
  }
  EXPECT_FALSE(decodePayload(text.substr(0, text.size() - 1)).has_value());
}

// A payload applied again (a recovery redoing the step) changes nothing; the
// next run adds what it booked; a month to keep never overwrites one there.
TEST(Archive, TakesARunOnceAndAddsEachRunsBookings) {
  TempDir dir;
  PosixFileOps ops;
  const std::string db = dir.file("ZRTARCH.DB");
  const int month = monthIndex({2026, 12});
  const ArchivePayload first = onePayload(7, month, 3, 3);
  ASSERT_EQ(store(dir, ops, first), std::nullopt);
  ASSERT_EQ(store(dir, ops, first), std::nullopt);
  EXPECT_EQ(query(db, "select count(*) from runs"), "1\n");
  EXPECT_EQ(query(db, "select tbl, key, month, value, overflow from months order by month"),
            "echo|SYSOP.GER|2026-11|77|0\necho|SYSOP.GER|2026-12|3|0\n");
  ArchivePayload second = onePayload(8, month, 9, 5);  // the history went on from 4: 3 archived + 5
  second.kept[0].value = 1;
  ASSERT_EQ(store(dir, ops, second), std::nullopt);
  EXPECT_EQ(query(db, "select month, value from months order by month"), "2026-11|77\n2026-12|8\n");
  EXPECT_EQ(query(db, "select run, tbl, key, value from sessions order by run"),
            "1|echo|SYSOP.GER|3\n2|echo|SYSOP.GER|5\n");
  EXPECT_EQ(query(db, "select value from meta where key = 'schema'"), "1\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ZRTARCH.NEW")));
}

// A locked archive: the message names it and why, the rows wait in
// ZRTARCH.PND and go in with the next run's, none lost or doubled.
TEST(Archive, RowsALockedArchiveCouldNotTakeGoInWithTheNextRun) {
  TempDir dir;
  PosixFileOps ops;
  const std::string db = dir.file("ZRTARCH.DB");
  const int month = monthIndex({2026, 12});
  ASSERT_EQ(store(dir, ops, onePayload(1, month, 2, 2)), std::nullopt);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto locked = store(dir, ops, onePayload(2, month, 5, 3), 50);
  ASSERT_TRUE(locked.has_value());
  EXPECT_NE(locked->find("ZRTARCH.DB is locked by another process"), std::string::npos) << *locked;
  EXPECT_TRUE(std::filesystem::exists(dir.file("ZRTARCH.PND")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("ZRTARCH.NEW")));
  const auto still = store(dir, ops, onePayload(3, month, 6, 1), 50);
  ASSERT_TRUE(still.has_value());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_EQ(store(dir, ops, onePayload(4, month, 10, 4)), std::nullopt);
  EXPECT_EQ(query(db, "select count(*), sum(value) from sessions"), "4|10\n");
  EXPECT_EQ(query(db, "select value from months where month = '2026-12'"), "10\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ZRTARCH.PND")));
}

// The page's figures: every month from the first to the last archived one
// (0 where nothing was archived), and 31 days up to the newest run's day.
TEST(ArchiveFigures, ListEveryMonthAndTheLast31Days) {
  TempDir dir;
  PosixFileOps ops;
  std::optional<std::string> failure;
  EXPECT_FALSE(readArchiveFigures(dir.path(), failure).has_value());
  EXPECT_FALSE(failure.has_value());

  ArchivePayload p = onePayload(1, monthIndex({2026, 3}), 4, 4);
  p.runs[0].time = "2026-03-02T06:00:00";
  p.kept = {{0, "SYSOP.GER", monthIndex({2025, 11}), 6, false}, {1, "2:1/1.0", monthIndex({2025, 11}), 900, false}};
  ArchivePayload q = onePayload(2, monthIndex({2026, 3}), 7, 3);
  q.runs[0].time = "2026-03-01T23:00:00";
  q.runs[0].sessions.push_back({2, "2:1/2.0", 50});
  ASSERT_EQ(store(dir, ops, mergePayloads(p, q)), std::nullopt);

  const auto figures = readArchiveFigures(dir.path(), failure);
  ASSERT_TRUE(figures.has_value()) << failure.value_or("");
  ASSERT_EQ(figures->months.size(), 5u);  // Nov 2025 .. Mar 2026
  EXPECT_EQ(figures->months[0].month, (YearMonth{2025, 11}));
  EXPECT_EQ(figures->months[0].messages, 6);
  EXPECT_EQ(figures->months[0].received, 900);
  EXPECT_EQ(figures->months[2].messages, 0);
  EXPECT_EQ(figures->months[4].messages, 7);
  ASSERT_EQ(figures->days.size(), 31u);
  EXPECT_EQ(figures->days.back().date, (CalendarDate{2026, 3, 2}));
  EXPECT_EQ(figures->days.front().date, (CalendarDate{2026, 1, 31}));
  EXPECT_EQ(figures->days.back().messages, 4);
  EXPECT_EQ(figures->days[29].messages, 3);
  EXPECT_EQ(figures->days[29].packed, 50);
  EXPECT_EQ(figures->days[29].runs, 1);

  writeFile(dir.file("ZRTARCH.DB"), std::string(2048, 'x'));
  EXPECT_FALSE(readArchiveFigures(dir.path(), failure).has_value());
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("ZRTARCH.DB"), std::string::npos);
}

}  // namespace
}  // namespace ts
