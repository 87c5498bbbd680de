#include "reports/summary.h"

#include <cstdint>
#include <string>

#include "console/console_routines.h"
#include "reports/number_text.h"
#include "reports/status_screen.h"

namespace ts {
namespace {

// The figures of the month table are formed in a string of capacity 6: a
// longer number keeps only its first 6 characters.
std::string tableFigure(long long value, int width) { return numberInWidth(value, width).substr(0, 6); }

// The fractional part cut off, toward zero.
long long truncated(double x) { return static_cast<long long>(x); }

long long kiloBytes(std::int32_t bytes) { return truncated(static_cast<double>(bytes) / 1000.0); }

}  // namespace

void showSummary(Console& console, RunOptions& options, const Clock& clock, StatisticsTables& tables) {
  options.quiet = false;
  drawStatusScreen(console, options, clock, tables.runDate);

  // The month table: rows January..December, then "Current" and "Session".
  console.window(3, 5, 78, 23);
  console.textColor(LightGreen);
  std::int32_t messageSum = 0;
  std::int32_t receivedSum = 0;
  std::int32_t forwardedSum = 0;
  for (std::size_t r = 1; r <= 14; ++r) {
    const int row = static_cast<int>(r) + 2;
    writeAt(console, 51, row, tableFigure(tables.echo.totals[r], 5));
    writeAt(console, 60, row, tableFigure(kiloBytes(tables.uplink.totals[r]), 6));
    writeAt(console, 70, row, tableFigure(kiloBytes(tables.downlink.totals[r]), 6));
    messageSum = wrappingAdd(messageSum, tables.echo.totals[r]);
    receivedSum = wrappingAdd(receivedSum, tables.uplink.totals[r]);
    forwardedSum = wrappingAdd(forwardedSum, tables.downlink.totals[r]);
  }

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

  const std::size_t month = tables.runDate.month;
  const bool akaMonthValid = month >= 1 && month <= 12;
  if (!akaMonthValid || tables.aka.totals[month] >= 0) {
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
