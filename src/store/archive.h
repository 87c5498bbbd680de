// The archive: every month and every storing run, kept beyond the thirteen
// columns of the history files, in the SQLite database ZRTARCH.DB of the
// working directory. Its tables are an interface for the operator's own SQL
// (see the manual page); nothing outside this file speaks SQL.
//
// A storing run's rows are part of its commit (store/commit.h): before the
// commit point they are written and flushed as ZRTARCH.NEW, which the
// commit record names; after it they go into the database in one
// transaction that is skipped when the run's id is there already, and the
// file is removed. So a kill at any instant leaves the run in the archive
// exactly when its counts are in the history files, once the next run has
// recovered. An archive that cannot take the rows (damaged, locked,
// read-only, of a newer schema) never stops the save: the rows are kept as
// ZRTARCH.PND and go in with the next storing run's.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "run/run_months.h"
#include "store/commit.h"
#include "store/file_ops.h"
#include "store/statistics_tables.h"

namespace ts {

inline constexpr std::string_view ArchiveName = "ZRTARCH.DB";
inline constexpr std::string_view ArchivePayloadName = "ZRTARCH.NEW";
inline constexpr std::string_view ArchivePendingName = "ZRTARCH.PND";
inline constexpr int ArchiveSchemaVersion = 1;
// The tables as the archive names them: echo, uplink, downlink, aka.
inline constexpr std::string_view ArchiveTableNames[4] = {"echo", "uplink", "downlink", "aka"};

// What a storing run tells the archive besides the tables.
struct ArchiveRun {
  std::time_t time = 0;     // when it saved
  std::string log;          // the log's path
  std::uint64_t bytes = 0;  // the bytes of the log it counted
};

// The rows of one or more storing runs on their way into the archive.
struct ArchivePayload {
  struct Booked {
    int table = 0;  // index into ArchiveTableNames
    std::string key;
    std::int64_t value = 0;
  };
  struct Month {
    int table = 0;
    std::string key;
    int month = 0;          // year * 12 + month - 1
    std::int64_t value = 0;  // the column's value
    bool overflow = false;  // from the table's last slot
  };
  // The month in progress of a key: added to what the archive holds (the
  // column's value where it holds nothing), so that a reset of the history
  // files in the middle of a month takes nothing from the archive.
  struct Added : Month {
    std::int64_t booked = 0;
  };
  struct Run {
    std::uint64_t id = 0;  // unique; a run found in the archive is not applied again
    std::string time;      // local, "2026-12-25T06:00:00"
    std::string log;
    std::uint64_t bytes = 0;
    std::vector<Booked> sessions;
    std::vector<Added> months;
  };
  std::vector<Run> runs;
  // Months taken only where the archive has none: the month a rollover
  // closed (its runs added to it already) and the other columns.
  std::vector<Month> kept;
};

inline int monthIndex(YearMonth m) { return m.year * 12 + m.month - 1; }
inline YearMonth monthOfIndex(int index) { return {index / 12, index % 12 + 1}; }

// A storing run's rows: the run, what it booked per key, for every used key
// the month in progress and the month a rollover closed, and the other
// columns' months that are not 0.
ArchivePayload archivePayload(const StatisticsTables& tables, const ArchiveRun& run, std::uint64_t id);
// A new run id (random).
std::uint64_t newArchiveRunId();

std::string encodePayload(const ArchivePayload& payload);
std::optional<ArchivePayload> decodePayload(std::string_view text);
// The runs of both, older first; of the months to keep where the archive
// has none, the newer value.
ArchivePayload mergePayloads(const ArchivePayload& older, const ArchivePayload& newer);

// Before the commit point: writes and flushes ZRTARCH.NEW with the payload
// and the runs still pending from an archive that could not take them. A
// failure is the save's failure. A pending file that cannot be read gives
// its message in note and no payload is written (written stays unset).
std::optional<std::string> writeArchivePayload(const std::string& workDir, FileOps& ops,
                                               const ArchivePayload& payload, std::optional<NewFile>& written,
                                               std::optional<std::string>& note);

// After the commit point, and when recovery completes a commit: the payload
// into the archive (created when there is none) in one transaction, then
// ZRTARCH.NEW and ZRTARCH.PND removed. When the archive cannot take it, the
// payload becomes ZRTARCH.PND and the message names the archive and why.
std::optional<std::string> applyArchivePayload(const std::string& workDir, FileOps& ops, int busyMilliseconds = 3000);

// What the HTML page shows of the archive: every month from the first to the
// last archived one (months without rows are 0), and the 31 days up to the
// day of the newest run, from the runs' sessions.
struct ArchiveMonthFigures {
  YearMonth month;
  std::int64_t messages = 0, received = 0, packed = 0;
};
struct ArchiveDayFigures {
  CalendarDate date;
  std::int64_t messages = 0, received = 0, packed = 0;
  int runs = 0;
};
struct ArchiveFigures {
  std::vector<ArchiveMonthFigures> months;
  std::vector<ArchiveDayFigures> days;
};
// Reads without changing the file (read-only). Nothing, and no failure,
// when there is no archive; nothing and a message when it cannot be read.
std::optional<ArchiveFigures> readArchiveFigures(const std::string& workDir, std::optional<std::string>& failure);

}  // namespace ts
