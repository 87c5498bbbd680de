// The history for use elsewhere: JSON and CSV for scripts and spreadsheets,
// and one self-contained HTML page with charts for a web server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "run/run_months.h"
#include "store/archive.h"
#include "store/statistics_tables.h"

namespace ts {

// What the writers need beside the tables.
struct ExportInput {
  YearMonth monthInProgress;                 // the month column 13 holds
  std::optional<LocalTime> historyTime;  // local modification time of WMLOGHIS.DAT
  std::optional<ArchiveFigures> archive = std::nullopt;  // the archive's figures, when there is one (the HTML page)
};

// The thirteen columns as consecutive months, oldest first: with the month
// in progress M/Y, column M holds M/(Y-1), the columns after it the rest of
// year Y-1, the columns before it year Y, and column 13 M/Y.
using ExportMonth = ColumnMonth;
std::array<ExportMonth, MonthColumns> exportMonths(YearMonth inProgress);

// One used slot: its key as UTF-8 and its values oldest month first.
struct ExportRow {
  int slot = 0;
  std::string key;
  bool overflow = false;  // the table's last slot, which takes what finds no slot
  std::array<std::int64_t, MonthColumns> values{};
};
struct ExportTable {
  std::string_view name;  // "echo", "uplink", "downlink", "aka"
  std::vector<ExportRow> rows;
};
// The four tables in the order echo, uplink, downlink, AKA; only the slots
// that the table's free test does not call free, in slot order.
std::array<ExportTable, 4> exportTables(const StatisticsTables& tables, YearMonth inProgress);

// "2026-12"
std::string yearMonthText(YearMonth month);

std::string exportJson(const StatisticsTables& tables, const ExportInput& input);
std::string exportCsv(const StatisticsTables& tables, const ExportInput& input);
std::string exportHtml(const StatisticsTables& tables, const ExportInput& input);

// Figures for people: "1,234,567"; bytes as "512 bytes", "2.88 MB", "739 kB".
std::string groupedNumber(std::int64_t value);
std::string humanBytes(std::int64_t bytes);

}  // namespace ts
