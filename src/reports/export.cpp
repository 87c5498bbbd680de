#include "reports/export.h"

#include <cstdio>

#include "version.h"

namespace ts {
namespace {

template <typename Table, typename Cells>
ExportTable tableRows(std::string_view name, const Table& table, const Cells& cells,
                      const std::array<ExportMonth, MonthColumns>& months) {
  ExportTable out{name, {}};
  for (int slot = 1; slot <= Table::kSlots; ++slot) {
    const auto& key = [&]() -> const auto& {
      if constexpr (requires { table.tags; }) {
        return table.tags[slot];
      } else {
        return table.addresses[slot];
      }
    }
    ();
    if (Table::isFree(key)) continue;
    ExportRow row;
    row.slot = slot;
    // Tags come from the log padded with blanks; the outputs show them without.
    row.key = keyText(key.view());
    row.overflow = slot == Table::kSlots;
    for (std::size_t i = 0; i < months.size(); ++i) row.values[i] = cells[slot][months[i].column];
    out.rows.push_back(std::move(row));
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// RFC 4180: a field with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
void appendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

// A key that a spreadsheet would take for a formula (it begins with "=",
// "+", "-", "@", a tab or a CR) gets a leading "'": tags come from other
// systems' packets.
void appendCsvKey(std::string& out, std::string_view key) {
  if (!key.empty() && std::string_view("=+-@\t\r").find(key.front()) != std::string_view::npos) {
    appendCsvField(out, "'" + std::string(key));
  } else {
    appendCsvField(out, key);
  }
}

std::string dateTimeText(const LocalTime& t) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                t.minute, t.second);
  return buffer;
}

}  // namespace

std::array<ExportMonth, MonthColumns> exportMonths(YearMonth inProgress) { return columnMonths(inProgress); }

std::array<ExportTable, 4> exportTables(const StatisticsTables& tables, YearMonth inProgress) {
  const auto months = exportMonths(inProgress);
  return {tableRows("echo", tables.echo, tables.echo.counts, months),
          tableRows("uplink", tables.uplink, tables.uplink.bytes, months),
          tableRows("downlink", tables.downlink, tables.downlink.bytes, months),
          tableRows("aka", tables.aka, tables.aka.bytes, months)};
}

std::string yearMonthText(YearMonth month) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", month.year, month.month);
  return buffer;
}

std::string exportJson(const StatisticsTables& tables, const ExportInput& input) {
  const auto months = exportMonths(input.monthInProgress);
  std::string out = "{\"program\": \"Tallyscribe\", \"version\": ";
  appendJsonString(out, kVersion);
  out += ",\n \"historyDate\": ";
  if (input.historyTime) {
    appendJsonString(out, dateTimeText(*input.historyTime));
  } else {
    out += "null";
  }
  out += ",\n \"monthInProgress\": ";
  appendJsonString(out, yearMonthText(months[12].month));
  out += ",\n \"months\": [";
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (i) out += ", ";
    appendJsonString(out, yearMonthText(months[i].month));
  }
  out += "]";
  for (const ExportTable& table : exportTables(tables, input.monthInProgress)) {
    out += ",\n \"";
    out += table.name;
    out += "\": [";
    bool first = true;
    for (const ExportRow& row : table.rows) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      out += "{\"slot\": " + std::to_string(row.slot) + ", \"key\": ";
      appendJsonString(out, row.key);
      out += ", \"values\": [";
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(row.values[i]);
      }
      out += "]";
      if (row.overflow) out += ", \"overflow\": true";
      out += "}";
    }
    out += first ? "]" : "\n ]";
  }
  out += "}\n";
  return out;
}

std::string exportCsv(const StatisticsTables& tables, const ExportInput& input) {
  const auto months = exportMonths(input.monthInProgress);
  std::array<std::string, MonthColumns> monthTexts;
  for (std::size_t i = 0; i < months.size(); ++i) monthTexts[i] = yearMonthText(months[i].month);
  std::string out = "table,slot,key,month,value\r\n";
  for (const ExportTable& table : exportTables(tables, input.monthInProgress)) {
    for (const ExportRow& row : table.rows) {
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        out += table.name;
        out += ',';
        out += std::to_string(row.slot);
        out += ',';
        appendCsvKey(out, row.key);
        out += ',';
        out += monthTexts[i];
        out += ',';
        out += std::to_string(row.values[i]);
        out += "\r\n";
      }
    }
  }
  return out;
}

std::string groupedNumber(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string humanBytes(std::int64_t bytes) {
  const std::int64_t magnitude = bytes < 0 ? -bytes : bytes;
  if (magnitude < 1000) return std::to_string(bytes) + (magnitude == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (unit < 3 && (value >= 999.5 || value <= -999.5)) {
    value /= 1000.0;
    ++unit;
  }
  const double shown = value < 0 ? -value : value;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer,
                shown < 9.995   ? "%.2f %s"
                : shown < 99.95 ? "%.1f %s"
                                : "%.0f %s",
                value, kUnits[unit]);
  return buffer;
}

}  // namespace ts
