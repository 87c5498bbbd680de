#include "store/archive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

#include "store/record_trust.h"
#include "store/sealed_record.h"

namespace ts {

using record::Fields;
using record::inDir;
using record::pathField;
using record::readSmallFile;
using record::sealed;
using record::unseal;
using record::writeFlushedFile;

namespace {

constexpr std::string_view kPayloadHeading = "tallyscribe archive 1\n";
constexpr std::size_t kPayloadLimit = std::size_t{256} << 20;

// ---- the payload -----------------------------------------------------------

std::string localTimeText(std::time_t instant) {
  const LocalTime t = localTimeAt(instant);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                t.minute, t.second);
  return buffer;
}

// Calls f(tableIndex, key, slot, overflow, currentValue, valueAtColumn(column), before, closed) for
// every used slot of the four tables.
template <typename F>
void forEachUsedSlot(const StatisticsTables& tables, F&& f) {
  auto each = [&](int index, const auto& table, const auto& keys, const auto& cells, const auto& before,
                  const auto& closed) {
    using Table = std::decay_t<decltype(table)>;
    for (int slot = 1; slot <= Table::kSlots; ++slot) {
      if (Table::isFree(keys[slot])) continue;
      f(index, keyText(keys[slot].view()), slot == Table::kSlots, cells[slot], before[slot],
        closed ? std::optional<std::int64_t>(closed->at(static_cast<std::size_t>(slot))) : std::nullopt);
    }
  };
  const auto* c = tables.closed ? &tables.closed->values : nullptr;
  each(0, tables.echo, tables.echo.tags, tables.echo.counts, tables.beforePass.echo, c ? &c->echo : nullptr);
  each(1, tables.uplink, tables.uplink.addresses, tables.uplink.bytes, tables.beforePass.uplink,
       c ? &c->uplink : nullptr);
  each(2, tables.downlink, tables.downlink.addresses, tables.downlink.bytes, tables.beforePass.downlink,
       c ? &c->downlink : nullptr);
  each(3, tables.aka, tables.aka.addresses, tables.aka.bytes, tables.beforePass.aka, c ? &c->aka : nullptr);
}

using MonthKey = std::tuple<int, std::string, int>;

// ---- SQLite ----------------------------------------------------------------

// The views are the interface for users' SQL; the tables behind them may
// change with the version. A run's sessions are packed, one row per run and
// table: vals is a JSON array of what each key booked, positional by the
// key's ord (dense per table, given on a key's first appearance, never
// changed), 0 for a key that booked nothing and trailing zeros left out.
// One row per run and key would make ten years of nightly runs of 800 areas
// about 48 MB; packed they take about a quarter of that. The view unpacks
// them with json_each; its CROSS JOINs keep SQLite from looking up every key
// of a table for each element.
constexpr std::string_view kSessionsView = R"sql(
CREATE VIEW sessions AS SELECT p.run AS run,
  (CASE p.tbl WHEN 0 THEN 'echo' WHEN 1 THEN 'uplink' WHEN 2 THEN 'downlink' ELSE 'aka' END) AS tbl,
  k.key AS key, v.value AS value
  FROM session_packs p CROSS JOIN json_each(p.vals) v
  CROSS JOIN archive_keys k ON k.tbl = p.tbl AND k.ord = v.key WHERE v.value <> 0;
)sql";

constexpr std::string_view kPacksTable = R"sql(
CREATE TABLE session_packs(run INTEGER NOT NULL, tbl INTEGER NOT NULL, vals TEXT NOT NULL, PRIMARY KEY(run, tbl));
)sql";

constexpr std::string_view kTables = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE archive_keys(id INTEGER PRIMARY KEY, tbl INTEGER NOT NULL, key TEXT NOT NULL, ord INTEGER NOT NULL,
  UNIQUE(tbl, key));
CREATE UNIQUE INDEX archive_keys_ord ON archive_keys(tbl, ord);
CREATE TABLE month_values(key_id INTEGER NOT NULL, month INTEGER NOT NULL, value INTEGER NOT NULL,
  overflow INTEGER NOT NULL, PRIMARY KEY(key_id, month)) WITHOUT ROWID;
CREATE TABLE run_rows(run INTEGER PRIMARY KEY, id INTEGER NOT NULL UNIQUE, time TEXT NOT NULL, log TEXT NOT NULL,
  bytes INTEGER NOT NULL);
CREATE VIEW months AS SELECT
  (CASE k.tbl WHEN 0 THEN 'echo' WHEN 1 THEN 'uplink' WHEN 2 THEN 'downlink' ELSE 'aka' END) AS tbl, k.key AS key,
  printf('%04d-%02d', m.month / 12, m.month % 12 + 1) AS month, m.value AS value, m.overflow AS overflow
  FROM month_values m JOIN archive_keys k ON k.id = m.key_id;
CREATE VIEW runs AS SELECT run, time, log, bytes FROM run_rows;
INSERT INTO meta VALUES('schema', '2'), ('program', 'Tallyscribe');
)sql";

std::string schemaSql() { return std::string(kTables) + std::string(kPacksTable) + std::string(kSessionsView); }

// Version 1 kept one row per run and key in session_values(run, key_id,
// value), and archive_keys had no ord: the keys get their ords in the order
// they came, then the sessions are packed (packVersion1), then the old table
// and view go.
std::string fromVersion1Sql() {
  return R"sql(
ALTER TABLE archive_keys ADD COLUMN ord INTEGER NOT NULL DEFAULT 0;
UPDATE archive_keys SET ord = n.ord FROM
  (SELECT id, row_number() OVER (PARTITION BY tbl ORDER BY id) - 1 AS ord FROM archive_keys) n
  WHERE n.id = archive_keys.id;
CREATE UNIQUE INDEX archive_keys_ord ON archive_keys(tbl, ord);
)sql" + std::string(kPacksTable);
}
std::string fromVersion1EndSql() {
  return "DROP VIEW sessions;\nDROP TABLE session_values;\n" + std::string(kSessionsView) +
         "UPDATE meta SET value = '2' WHERE key = 'schema';\n";
}

// The page size of a new archive: packs of about 3 KB leave much of a 4 KB
// page empty; 8 KB pages hold them with little waste.
constexpr int kPageSize = 8192;

// One run's sessions of one table as the JSON array of session_packs.vals.
std::string packText(const std::vector<std::int64_t>& values) {
  std::size_t end = values.size();
  while (end > 0 && values[end - 1] == 0) --end;
  std::string text = "[";
  for (std::size_t i = 0; i < end; ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  text += ']';
  return text;
}

class Database {
 public:
  Database() = default;
  ~Database() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  int open(const std::string& path, int flags, int busyMilliseconds) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db_, busyMilliseconds);
    code_ = rc;
    return rc;
  }
  sqlite3* handle() const { return db_; }
  int code() const { return code_; }
  std::string message() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code_); }

  bool exec(const char* sql) {
    code_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return code_ == SQLITE_OK;
  }
  // A prepared statement, reset and ready for new bindings.
  sqlite3_stmt* statement(const char* sql) {
    auto& stmt = statements_[sql];
    if (!stmt) {
      code_ = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
      if (code_ != SQLITE_OK) return nullptr;
    } else {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    return stmt;
  }
  // Every statement reset: none is active (as VACUUM needs).
  void resetAll() {
    for (auto& [sql, stmt] : statements_) sqlite3_reset(stmt);
  }
  // Steps a statement; true for a row or done, false for an error.
  bool step(sqlite3_stmt* stmt, bool* row = nullptr) {
    code_ = sqlite3_step(stmt);
    if (row) *row = code_ == SQLITE_ROW;
    return code_ == SQLITE_ROW || code_ == SQLITE_DONE;
  }

 private:
  sqlite3* db_ = nullptr;
  int code_ = SQLITE_OK;
  std::map<const char*, sqlite3_stmt*> statements_;
};

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// What is wrong with an archive, in words for the operator.
std::string archiveProblem(const Database& db) {
  const std::string detail = db.message();
  switch (db.code() & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "is locked by another process (" + detail + ")";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return "cannot be written (" + detail + ")";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "is damaged (" + detail + ")";
    case SQLITE_FULL:
      return "cannot grow (" + detail + ")";
    default:
      return "cannot be written (" + detail + ")";
  }
}

bool putPack(Database& db, sqlite3_int64 run, int table, const std::vector<std::int64_t>& values) {
  const std::string text = packText(values);
  if (text == "[]") return true;  // nothing booked in the table
  sqlite3_stmt* s = db.statement("INSERT INTO session_packs(run, tbl, vals) VALUES(?, ?, ?)");
  if (!s) return false;
  sqlite3_bind_int64(s, 1, run);
  sqlite3_bind_int(s, 2, table);
  bindText(s, 3, text);
  return db.step(s);
}

// Inside a transaction: an archive of version 1 brought to this version.
bool migrateFromVersion1(Database& db) {
  if (!db.exec(fromVersion1Sql().c_str())) return false;
  sqlite3_stmt* rows = db.statement(
      "SELECT s.run, k.tbl, k.ord, s.value FROM session_values s JOIN archive_keys k ON k.id = s.key_id "
      "ORDER BY s.run, k.tbl");
  if (!rows) return false;
  // Packs are inserted while the rows are read: a statement of its own.
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "INSERT INTO session_packs(run, tbl, vals) VALUES(?, ?, ?)", -1, &insert,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_int64 run = -1;
  int table = -1;
  std::vector<std::int64_t> values;
  auto flush = [&] {
    const std::string text = packText(values);
    values.clear();
    if (run < 0 || text == "[]") return true;
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, run);
    sqlite3_bind_int(insert, 2, table);
    bindText(insert, 3, text);
    return db.step(insert);
  };
  bool row = false, ok = true;
  while (ok && (ok = db.step(rows, &row)) && row) {
    const sqlite3_int64 r = sqlite3_column_int64(rows, 0);
    const int t = sqlite3_column_int(rows, 1);
    const auto ord = static_cast<std::size_t>(sqlite3_column_int64(rows, 2));
    if (r != run || t != table) {
      ok = flush();
      run = r;
      table = t;
    }
    if (values.size() <= ord) values.resize(ord + 1);
    values[ord] += sqlite3_column_int64(rows, 3);
  }
  if (ok) ok = flush();
  sqlite3_finalize(insert);
  sqlite3_reset(rows);
  return ok && db.exec(fromVersion1EndSql().c_str());
}

// Inside a transaction: the schema's version, creating the schema in an
// empty database and bringing one of version 1 to this version (migrated
// set). A message when the database is not an archive this program writes.
std::optional<std::string> checkSchema(Database& db, bool& migrated) {
  migrated = false;
  sqlite3_stmt* tables = db.statement("SELECT count(*) FROM sqlite_master");
  bool row = false;
  if (!tables || !db.step(tables, &row) || !row) return archiveProblem(db);
  const bool empty = sqlite3_column_int64(tables, 0) == 0;
  sqlite3_reset(tables);
  if (empty) {
    if (!db.exec(schemaSql().c_str())) return archiveProblem(db);
    return std::nullopt;
  }
  sqlite3_stmt* version = db.statement("SELECT value FROM meta WHERE key = 'schema'");
  if (!version || !db.step(version, &row) || !row) return "is not an archive of this program";
  const long v = std::strtol(reinterpret_cast<const char*>(sqlite3_column_text(version, 0)), nullptr, 10);
  sqlite3_reset(version);  // no statement may be active while the schema changes
  if (v > ArchiveSchemaVersion) {
    return "has a newer schema (version " + std::to_string(v) + "; this program writes version " +
           std::to_string(ArchiveSchemaVersion) + ")";
  }
  if (v == 1) {
    if (!migrateFromVersion1(db)) return archiveProblem(db);
    migrated = true;
    return std::nullopt;
  }
  if (v != ArchiveSchemaVersion) return "is not an archive of this program";
  return std::nullopt;
}

// A key's row: its id (for months) and its ord in its table (for sessions).
struct KeyRow {
  sqlite3_int64 id = 0;
  std::size_t ord = 0;
};

class KeyIds {
 public:
  explicit KeyIds(Database& db) : db_(db) {}
  std::optional<KeyRow> row(int table, const std::string& key) {
    const auto found = rows_.find({table, key});
    if (found != rows_.end()) return found->second;
    sqlite3_stmt* select = db_.statement("SELECT id, ord FROM archive_keys WHERE tbl = ? AND key = ?");
    if (!select) return std::nullopt;
    sqlite3_bind_int(select, 1, table);
    bindText(select, 2, key);
    bool row = false;
    if (!db_.step(select, &row)) return std::nullopt;
    KeyRow k;
    if (row) {
      k = {sqlite3_column_int64(select, 0), static_cast<std::size_t>(sqlite3_column_int64(select, 1))};
    } else {
      // The next ord of the table: dense, in the order keys first appear.
      sqlite3_stmt* next = db_.statement("SELECT coalesce(max(ord) + 1, 0) FROM archive_keys WHERE tbl = ?");
      if (!next) return std::nullopt;
      sqlite3_bind_int(next, 1, table);
      if (!db_.step(next, &row) || !row) return std::nullopt;
      k.ord = static_cast<std::size_t>(sqlite3_column_int64(next, 0));
      sqlite3_stmt* insert = db_.statement("INSERT INTO archive_keys(tbl, key, ord) VALUES(?, ?, ?)");
      if (!insert) return std::nullopt;
      sqlite3_bind_int(insert, 1, table);
      bindText(insert, 2, key);
      sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(k.ord));
      if (!db_.step(insert)) return std::nullopt;
      k.id = sqlite3_last_insert_rowid(db_.handle());
    }
    rows_[{table, key}] = k;
    return k;
  }
  std::optional<sqlite3_int64> id(int table, const std::string& key) {
    const auto k = row(table, key);
    return k ? std::optional<sqlite3_int64>(k->id) : std::nullopt;
  }

 private:
  Database& db_;
  std::map<std::pair<int, std::string>, KeyRow> rows_;
};

// Inside a transaction: the runs not there yet with their sessions and
// months, then the months to keep. False on an SQLite error.
bool putPayload(Database& db, const ArchivePayload& payload) {
  KeyIds keys(db);
  bool anyNew = payload.runs.empty();
  for (const ArchivePayload::Run& run : payload.runs) {
    sqlite3_stmt* known = db.statement("SELECT 1 FROM run_rows WHERE id = ?");
    if (!known) return false;
    sqlite3_bind_int64(known, 1, static_cast<sqlite3_int64>(run.id));
    bool row = false;
    if (!db.step(known, &row)) return false;
    if (row) continue;
    anyNew = true;
    sqlite3_stmt* insert = db.statement("INSERT INTO run_rows(id, time, log, bytes) VALUES(?, ?, ?, ?)");
    if (!insert) return false;
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(run.id));
    bindText(insert, 2, run.time);
    bindText(insert, 3, run.log);
    sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(run.bytes));
    if (!db.step(insert)) return false;
    const sqlite3_int64 number = sqlite3_last_insert_rowid(db.handle());
    // The run's sessions, one pack per table (a key twice in a run: the sum).
    std::vector<std::int64_t> packs[4];
    for (const ArchivePayload::Booked& b : run.sessions) {
      const auto key = keys.row(b.table, b.key);
      if (!key) return false;
      auto& values = packs[b.table & 3];
      if (values.size() <= key->ord) values.resize(key->ord + 1);
      values[key->ord] += b.value;
    }
    for (int table = 0; table < 4; ++table) {
      if (!putPack(db, number, table, packs[table])) return false;
    }
    for (const ArchivePayload::Added& m : run.months) {
      const auto key = keys.id(m.table, m.key);
      if (!key) return false;
      sqlite3_stmt* s = db.statement(
          "INSERT INTO month_values(key_id, month, value, overflow) VALUES(?1, ?2, ?3, ?4) "
          "ON CONFLICT(key_id, month) DO UPDATE SET value = value + ?5, overflow = max(overflow, ?4)");
      if (!s) return false;
      sqlite3_bind_int64(s, 1, *key);
      sqlite3_bind_int(s, 2, m.month);
      sqlite3_bind_int64(s, 3, m.value);
      sqlite3_bind_int(s, 4, m.overflow ? 1 : 0);
      sqlite3_bind_int64(s, 5, m.booked);
      if (!db.step(s)) return false;
    }
  }
  // Every run there already: the payload was applied before (a recovery
  // redoing the step).
  if (!anyNew) return true;
  for (const ArchivePayload::Month& m : payload.kept) {
    const auto key = keys.id(m.table, m.key);
    if (!key) return false;
    sqlite3_stmt* s =
        db.statement("INSERT OR IGNORE INTO month_values(key_id, month, value, overflow) VALUES(?, ?, ?, ?)");
    if (!s) return false;
    sqlite3_bind_int64(s, 1, *key);
    sqlite3_bind_int(s, 2, m.month);
    sqlite3_bind_int64(s, 3, m.value);
    sqlite3_bind_int(s, 4, m.overflow ? 1 : 0);
    if (!db.step(s)) return false;
  }
  return true;
}

// The payload into the archive: nothing on success, else what is wrong
// with the archive.
std::optional<std::string> putIntoArchive(const std::string& path, const ArchivePayload& payload,
                                          int busyMilliseconds) {
  Database db;
  if (db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyMilliseconds) != SQLITE_OK) {
    return archiveProblem(db);
  }
  // The rollback journal, synced before the database is written and the
  // database synced at the commit; NORMAL leaves out only the second sync of
  // the journal's header. WAL would leave files beside the database and need
  // write access for readers.
  // The page size takes effect only for a new database (and a VACUUM).
  const std::string pageSize = "PRAGMA page_size = " + std::to_string(kPageSize);
  if (!db.exec("PRAGMA synchronous = NORMAL") || !db.exec(pageSize.c_str()) || !db.exec("BEGIN IMMEDIATE")) {
    return archiveProblem(db);
  }
  bool migrated = false;
  std::optional<std::string> problem = checkSchema(db, migrated);
  if (!problem && !putPayload(db, payload)) problem = archiveProblem(db);
  if (!problem && !db.exec("COMMIT")) problem = archiveProblem(db);
  if (problem) {
    db.exec("ROLLBACK");
    return problem;
  }
  // After a move from version 1 (in the transaction above, with the run's
  // rows): the freed pages given back and the new page size taken, as one
  // more transaction of its own. A failure leaves a sound archive as it was.
  if (migrated) {
    db.resetAll();
    db.exec("VACUUM");
  }
  return std::nullopt;
}

// Reads a payload file as the records are read: never through a link, and
// only one the running user or root owns and no one else may write (in a
// directory others may write to, rows of theirs never go into the archive).
}  // namespace

std::uint64_t newArchiveRunId() {
  std::uint64_t id = 0;
  if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    id = static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(::getpid());
  }
  return id & 0x7FFFFFFFFFFFFFFFull;  // an SQLite integer, never negative
}

ArchivePayload archivePayload(const StatisticsTables& tables, const ArchiveRun& run, std::uint64_t id) {
  ArchivePayload payload;
  ArchivePayload::Run r;
  r.id = id;
  r.time = localTimeText(run.time);
  r.log = run.log;
  r.bytes = run.bytes;
  const auto columns = columnMonths(monthInProgress(tables));
  const int current = monthIndex(columns[MonthColumns - 1].month);
  const std::optional<int> closed =
      tables.closed ? std::optional<int>(monthIndex(tables.closed->month)) : std::nullopt;
  std::vector<ArchivePayload::Month> others;
  forEachUsedSlot(tables, [&](int table, const std::string& key, bool overflow, const auto& cells, auto before,
                              std::optional<std::int64_t> closedValue) {
    // Echo counts wrap at 16 bits, node bytes at 32.
    using Cell = std::decay_t<decltype(cells[CurrentColumn])>;
    const auto booked = static_cast<Cell>(static_cast<std::uint32_t>(cells[CurrentColumn]) -
                                          static_cast<std::uint32_t>(before));
    if (booked != 0) r.sessions.push_back({table, key, static_cast<std::int64_t>(booked)});
    ArchivePayload::Added added;
    static_cast<ArchivePayload::Month&>(added) = {table, key, current, static_cast<std::int64_t>(cells[CurrentColumn]),
                                                  overflow};
    added.booked = static_cast<std::int64_t>(booked);
    r.months.push_back(std::move(added));
    if (closed && closedValue && *closedValue != 0) payload.kept.push_back({table, key, *closed, *closedValue, overflow});
    for (int i = 0; i < MonthColumns - 1; ++i) {
      const std::int64_t value = cells[columns[static_cast<std::size_t>(i)].column];
      const int month = monthIndex(columns[static_cast<std::size_t>(i)].month);
      if (value != 0 && month != closed) others.push_back({table, key, month, value, overflow});
    }
  });
  payload.kept.insert(payload.kept.end(), others.begin(), others.end());
  payload.runs.push_back(std::move(r));
  return payload;
}

std::string encodePayload(const ArchivePayload& payload) {
  std::string text(kPayloadHeading);
  auto month = [&](const ArchivePayload::Month& m) {
    return std::to_string(m.table) + " " + std::to_string(m.month) + " " +
           std::to_string(static_cast<std::uint64_t>(m.value)) + " " + (m.overflow ? "1 " : "0 ");
  };
  for (const ArchivePayload::Run& run : payload.runs) {
    text += "run " + std::to_string(run.id) + " " + std::to_string(run.bytes) + " " + pathField(run.time) + " " +
            pathField(run.log) + "\n";
    for (const ArchivePayload::Booked& b : run.sessions) {
      text += "s " + std::to_string(b.table) + " " + std::to_string(static_cast<std::uint64_t>(b.value)) + " " +
              pathField(b.key) + "\n";
    }
    for (const ArchivePayload::Added& m : run.months) {
      text += "a " + std::to_string(static_cast<std::uint64_t>(m.booked)) + " " + month(m) + pathField(m.key) + "\n";
    }
  }
  for (const ArchivePayload::Month& m : payload.kept) text += "k " + month(m) + pathField(m.key) + "\n";
  return sealed(std::move(text));
}

std::optional<ArchivePayload> decodePayload(std::string_view text) {
  const auto body = unseal(text, kPayloadHeading);
  if (!body) return std::nullopt;
  Fields f(*body);
  ArchivePayload payload;
  bool ok = true;
  auto table = [&] {
    const std::uint64_t t = f.number();
    if (t > 3) ok = false;
    return static_cast<int>(t & 3);
  };
  auto month = [&](ArchivePayload::Month& m) {
    m.table = table();
    m.month = static_cast<int>(f.number());
    m.value = static_cast<std::int64_t>(f.number());
    m.overflow = f.number() != 0;
    m.key = f.path();
  };
  while (ok && f.ok() && !f.atEnd()) {
    const std::string_view kind = f.word();
    if (kind == "run") {
      ArchivePayload::Run run;
      run.id = f.number();
      run.bytes = f.number();
      run.time = f.path();
      run.log = f.path();
      payload.runs.push_back(std::move(run));
    } else if (kind == "s" && !payload.runs.empty()) {
      ArchivePayload::Booked b;
      b.table = table();
      b.value = static_cast<std::int64_t>(f.number());
      b.key = f.path();
      payload.runs.back().sessions.push_back(std::move(b));
    } else if (kind == "a" && !payload.runs.empty()) {
      ArchivePayload::Added m;
      m.booked = static_cast<std::int64_t>(f.number());
      month(m);
      payload.runs.back().months.push_back(std::move(m));
    } else if (kind == "k") {
      ArchivePayload::Month m;
      month(m);
      payload.kept.push_back(std::move(m));
    } else {
      return std::nullopt;
    }
    f.endLine();
  }
  if (!ok || !f.ok()) return std::nullopt;
  return payload;
}

ArchivePayload mergePayloads(const ArchivePayload& older, const ArchivePayload& newer) {
  ArchivePayload merged;
  std::map<std::uint64_t, bool> seen;
  for (const ArchivePayload* p : {&older, &newer}) {
    for (const ArchivePayload::Run& run : p->runs) {
      if (seen.emplace(run.id, true).second) merged.runs.push_back(run);
    }
  }
  std::map<MonthKey, std::size_t> at;
  for (const ArchivePayload* p : {&older, &newer}) {
    for (const ArchivePayload::Month& m : p->kept) {
      const auto [found, added] = at.emplace(MonthKey{m.table, m.key, m.month}, merged.kept.size());
      if (added) {
        merged.kept.push_back(m);
      } else {
        merged.kept[found->second] = m;
      }
    }
  }
  return merged;
}

std::optional<std::string> writeArchivePayload(const std::string& workDir, FileOps& ops,
                                               const ArchivePayload& payload, std::optional<NewFile>& written,
                                               std::optional<std::string>& note) {
  written.reset();
  const std::string pending = inDir(workDir, ArchivePendingName);
  std::string text, distrust;
  const int r = readSmallFile(ops, pending, text, kPayloadLimit, &distrust);
  ArchivePayload all;
  if (r == -EPERM && !distrust.empty()) {
    note = distrust + "; the history was saved, without this run's rows in the archive " + std::string(ArchiveName);
    return std::nullopt;
  }
  if (r == 0) {
    const auto kept = decodePayload(text);
    if (!kept) {
      note = "the archive's pending rows in " + pending + " are damaged (remove the file to go on; " +
             std::string(ArchiveName) + " then lacks those runs); the history was saved, without this run's rows "
             "in the archive";
      return std::nullopt;
    }
    all = mergePayloads(*kept, payload);
  } else if (r == -ENOENT) {
    all = payload;
  } else {
    note = "cannot read the archive's pending rows in " + pending + ": " + errorText(r) +
           "; the history was saved, without this run's rows in the archive " + std::string(ArchiveName);
    return std::nullopt;
  }
  text = encodePayload(all);
  const std::string path = inDir(workDir, ArchivePayloadName);
  ops.unlink(path);
  bool created = false;
  if (const int w = writeFlushedFile(ops, path, text, &created); w < 0) {
    return (created ? "cannot write " : "cannot create ") + path + ": " + errorText(w);
  }
  written = NewFile{path, path, text.size(), checksum(text)};
  return std::nullopt;
}

std::optional<std::string> applyArchivePayload(const std::string& workDir, FileOps& ops, int busyMilliseconds) {
  const std::string path = inDir(workDir, ArchivePayloadName);
  const std::string pending = inDir(workDir, ArchivePendingName);
  const std::string archive = inDir(workDir, ArchiveName);
  std::string text, distrust;
  const int r = readSmallFile(ops, path, text, kPayloadLimit, &distrust);
  if (r == -ENOENT) return std::nullopt;  // applied, or kept as pending, before
  if (r == -EPERM && !distrust.empty()) {
    return distrust + "; the history was saved, without this run's rows in the archive " + archive;
  }
  if (r < 0) {
    const int k = ops.rename(path, pending);
    return "cannot read " + path + ": " + errorText(r) + "; the history was saved" +
           (k == 0 ? ", and the next storing run adds this run to the archive " + archive
                   : ", but the archive " + archive + " lacks this run");
  }
  const auto payload = decodePayload(text);
  if (!payload) {
    ops.unlink(path);
    return path + " is damaged; the archive " + archive + " lacks this run";
  }
  if (auto problem = putIntoArchive(archive, *payload, busyMilliseconds)) {
    // Kept whole (the pending runs merged in it) for the next storing run.
    const int k = ops.rename(path, pending);
    flushDirectory(ops, workDir.empty() ? "." : workDir);
    return "the archive " + archive + " " + *problem + "; the history was saved" +
           (k == 0 ? ", and the next storing run adds this run to the archive"
                   : ", but its rows could not be kept (" + errorText(k) + ")");
  }
  ops.unlink(pending);
  ops.unlink(path);
  return std::nullopt;
}

namespace {
// A row of (period, table, sum): the sum goes to the figure of its table,
// 0 the echo areas' messages, 1 the bytes from the uplinks, 2 those packed
// for the downlinks.
template <typename Figures>
void takeTableSum(Figures& f, sqlite3_stmt* row) {
  const std::int64_t sum = sqlite3_column_int64(row, 2);
  switch (sqlite3_column_int(row, 1)) {
    case 0: f.messages = sum; break;
    case 1: f.received = sum; break;
    default: f.packed = sum;
  }
}
}  // namespace

std::optional<ArchiveFigures> readArchiveFigures(const std::string& workDir, std::optional<std::string>& failure) {
  failure.reset();
  const std::string path = inDir(workDir, ArchiveName);
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  Database db;
  auto problem = [&](const std::string& what) {
    failure = "cannot read the archive " + path + ": " + what;
    return std::nullopt;
  };
  if (db.open(path, SQLITE_OPEN_READONLY, 3000) != SQLITE_OK) return problem(db.message());
  if (!db.exec("BEGIN")) return problem(db.message());
  bool row = false;
  sqlite3_stmt* version = db.statement("SELECT value FROM meta WHERE key = 'schema'");
  if (!version || !db.step(version, &row)) return problem(db.message());
  // Version 1 (sessions a row per run and key) is read as it is: only a
  // storing run moves it to this version.
  const long schema = row ? std::strtol(reinterpret_cast<const char*>(sqlite3_column_text(version, 0)), nullptr, 10) : 0;
  if (schema != 1 && schema != ArchiveSchemaVersion) return problem("not an archive of this version");

  ArchiveFigures figures;
  std::map<int, ArchiveMonthFigures> months;
  sqlite3_stmt* m = db.statement(
      "SELECT m.month, k.tbl, sum(m.value) FROM month_values m JOIN archive_keys k ON k.id = m.key_id "
      "WHERE k.tbl < 3 GROUP BY m.month, k.tbl");
  if (!m) return problem(db.message());
  while (db.step(m, &row) && row) {
    const int month = sqlite3_column_int(m, 0);
    auto& f = months[month];
    f.month = monthOfIndex(month);
    takeTableSum(f, m);
  }
  if (db.code() != SQLITE_DONE) return problem(db.message());
  if (!months.empty()) {
    for (int i = months.begin()->first; i <= months.rbegin()->first; ++i) {
      const auto found = months.find(i);
      figures.months.push_back(found != months.end() ? found->second : ArchiveMonthFigures{monthOfIndex(i)});
    }
  }

  // The 31 days up to the newest run's.
  sqlite3_stmt* newest = db.statement("SELECT substr(max(time), 1, 10) FROM run_rows");
  if (!newest || !db.step(newest, &row)) return problem(db.message());
  const unsigned char* last = row ? sqlite3_column_text(newest, 0) : nullptr;
  int y = 0, mo = 0, d = 0;
  if (last && std::sscanf(reinterpret_cast<const char*>(last), "%d-%d-%d", &y, &mo, &d) == 3) {
    const std::time_t noon = localTimeOf({y, mo, d}, 12).instant;
    std::map<std::string, std::size_t> index;
    for (int back = 30; back >= 0; --back) {
      // Noon steps over daylight saving changes without skipping a day.
      LocalTime t = localTimeAt(noon - static_cast<std::time_t>(back) * 86400);
      t = localTimeAt(localTimeOf(t.date, 12).instant);
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.date.year, t.date.month, t.date.day);
      index[text] = figures.days.size();
      figures.days.push_back({t.date});
    }
    const std::string first = index.begin()->first;
    // The runs of those days first, then their packs: a few dozen rows of
    // the archive's thousands.
    sqlite3_stmt* s = db.statement(
        schema == 1 ? "SELECT substr(r.time, 1, 10) AS day, k.tbl, sum(s.value) FROM session_values s "
                      "JOIN run_rows r ON r.run = s.run JOIN archive_keys k ON k.id = s.key_id "
                      "WHERE r.time >= ? AND k.tbl < 3 GROUP BY day, k.tbl"
                    : "SELECT substr(r.time, 1, 10) AS day, p.tbl, sum(v.value) FROM run_rows r "
                      "CROSS JOIN session_packs p ON p.run = r.run CROSS JOIN json_each(p.vals) v "
                      "WHERE r.time >= ? AND p.tbl < 3 GROUP BY day, p.tbl");
    if (!s) return problem(db.message());
    bindText(s, 1, first);
    while (db.step(s, &row) && row) {
      const auto found = index.find(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
      if (found == index.end()) continue;
      auto& f = figures.days[found->second];
      takeTableSum(f, s);
    }
    if (db.code() != SQLITE_DONE) return problem(db.message());
    sqlite3_stmt* runs =
        db.statement("SELECT substr(time, 1, 10) AS day, count(*) FROM run_rows WHERE time >= ? GROUP BY day");
    if (!runs) return problem(db.message());
    bindText(runs, 1, first);
    while (db.step(runs, &row) && row) {
      const auto found = index.find(reinterpret_cast<const char*>(sqlite3_column_text(runs, 0)));
      if (found != index.end()) figures.days[found->second].runs = sqlite3_column_int(runs, 1);
    }
    if (db.code() != SQLITE_DONE) return problem(db.message());
  }
  db.exec("COMMIT");
  return figures;
}

}  // namespace ts
