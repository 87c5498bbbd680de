#include "reports/summary.h"

#include <cstdint>
#include <optional>
#include <string>

#include "console/console_routines.h"
#include "reports/number_text.h"
#include "reports/status_screen.h"

namespace ts {
namespace {

constexpr std::string_view kCountUnits = "kMG";
constexpr std::string_view kKiloByteUnits = "MG";
constexpr std::string_view kPercentUnits = "kMG";

// The fractional part cut off, toward zero.
long long truncated(double x) { return static_cast<long long>(x); }

long long kiloBytes(std::int64_t bytes) { return bytes / 1000; }  // cut toward zero

// One row of the month table: messages, received and packed kBytes.
void writeRow(Console& console, int row, std::int64_t messages, std::int64_t received, std::int64_t packed) {
  writeAt(console, 51, row, tableFigure(messages, 5, kCountUnits));
  writeAt(console, 60, row, tableFigure(kiloBytes(received), 6, kKiloByteUnits));
  writeAt(console, 70, row, tableFigure(kiloBytes(packed), 6, kKiloByteUnits));
}

// The change of the month in progress (Current plus Session) against its
// month row, which holds the same month a year earlier, in whole percent
// (cut, with its sign); nothing where the year-earlier figure is 0. A
// negative year-earlier figure (only from a wrapped sum) counts by its size.
std::optional<std::int64_t> increase(const Totals& totals, std::size_t month) {
  if (month < 1 || month > 12) return std::nullopt;
  const std::int64_t before = totals[month];
  if (before == 0) return std::nullopt;
  const std::int64_t now = wrappingAdd(totals[CurrentColumn], totals[SessionTotal]);
  return (now - before) * 100 / (before < 0 ? -before : before);
}

void writeIncrease(Console& console, int column, int row, int width, const Totals& totals, std::size_t month) {
  const std::optional<std::int64_t> percent = increase(totals, month);
  if (percent) writeAt(console, column, row, tableFigure(*percent, width, kPercentUnits, true));
}

// The Total, Average and Incr. % rows below Current and Session.
void writeTableSums(Console& console, const StatisticsTables& tables, std::size_t month) {
  std::int32_t messages = 0, received = 0, packed = 0;  // wrap as the summary's own sums
  for (std::size_t r = 1; r <= 12; ++r) {
    messages = wrappingAdd(messages, tables.echo.totals[r]);
    received = wrappingAdd(received, tables.uplink.totals[r]);
    packed = wrappingAdd(packed, tables.downlink.totals[r]);
  }
  writeRow(console, 17, messages, received, packed);
  writeRow(console, 18, messages / 12, received / 12, packed / 12);
  writeIncrease(console, 51, 19, 5, tables.echo.totals, month);
  writeIncrease(console, 60, 19, 6, tables.uplink.totals, month);
  writeIncrease(console, 70, 19, 6, tables.downlink.totals, month);
}

}  // namespace

void showSummary(Console& console, RunOptions& options, const Clock& clock, StatisticsTables& tables) {
  options.quiet = false;
  // The month in progress; the clock's month when the history's date is unknown.
  const YearMonth current = tables.months.inProgress.value_or(yearMonthOf(clock.today()));
  drawStatusScreen(console, options, clock, tables.runDate, current);
  const auto month = static_cast<std::size_t>(current.month);
  const bool monthValid = month >= 1 && month <= 12;

  // The month table: rows January..December, then "Current" and "Session".
  console.window(3, 5, 78, 23);
  console.textColor(LightGreen);
  std::int32_t messageSum = 0;
  std::int32_t receivedSum = 0;
  std::int32_t forwardedSum = 0;
  for (std::size_t r = 1; r <= 14; ++r) {
    writeRow(console, static_cast<int>(r) + 2, tables.echo.totals[r], tables.uplink.totals[r],
             tables.downlink.totals[r]);
    messageSum = wrappingAdd(messageSum, tables.echo.totals[r]);
    receivedSum = wrappingAdd(receivedSum, tables.uplink.totals[r]);
    forwardedSum = wrappingAdd(forwardedSum, tables.downlink.totals[r]);
  }
  writeTableSums(console, tables, month);

  // The overall figures in the left panel.
  console.window(3, 5, 38, 23);
  console.gotoXY(1, 1);
  console.writeLine("Total amount of received echomail");
  console.writeLine("   " + numberInWidth(receivedSum, 12) + " bytes");
  console.writeLine("   " + numberInWidth(messageSum, 12) + " messages");
  console.writeLine("Total amount of forwarded echomail");
  console.writeLine("   " + numberInWidth(forwardedSum, 12) + " bytes");
  console.writeLine("Average message size");
  if (messageSum == 0) messageSum = 1;
  const double received = receivedSum;
  const double messages = messageSum;
  console.writeLine("   plain message text : " + numberInWidth(truncated(received / messages * 0.6), 5) + " bytes");
  console.writeLine("   complete ftsc size : " + numberInWidth(truncated(received / messages), 5) + " bytes");

  if (!monthValid || tables.aka.totals[month] >= 0) {
    console.writeLine("Averages per day:");
    console.writeLine("   messages: " + numberInWidth(truncated(messages / 365.0), 6));
    console.writeLine("   kbytes  : " + numberInWidth(truncated(received / 365000.0), 6));
  }

  // The prompt's move to row 25 lies outside the panel and is ignored, so it
  // stands on the line after the last panel line.
  waitForKey(console);
  console.clrScr();
}

}  // namespace ts
