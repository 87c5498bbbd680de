#include "reports/status_screen.h"

#include <string>

#include "console/cp437.h"
#include "reports/number_text.h"
#include "version.h"

namespace ts {
namespace {

// Code page 437 frame characters.
constexpr char kTopLeft = '\xD5';
constexpr char kHorizontal = '\xCD';
constexpr char kTopRight = '\xB8';
constexpr char kVertical = '\xB3';
constexpr char kBottomLeft = '\xD4';
constexpr char kBottomRight = '\xBE';
constexpr char kTopJunction = '\xD1';
constexpr char kBottomJunction = '\xCF';

// The status line shows the path in columns 16 to 79 only, so that writing
// it never reaches the last column and scrolls the one-row window.
constexpr std::size_t kStatusPathWidth = 64;

std::string dateText(const RunDate& d) {
  return std::to_string(d.month) + "/" + std::to_string(d.day) + "/" + std::to_string(d.year);
}

std::string repeated(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

void drawStatusLine(Console& console, const RunOptions& options, const RunDate& runDate) {
  console.window(1, 25, 80, 25);
  console.textBackground(LightGrey);
  console.textColor(Black);
  console.clrScr();
  writeAt(console, 1, 1, " WM.LOG file:");
  writeAt(console, 16, 1, utf8ToCp437(options.logFilePath).substr(0, kStatusPathWidth));
  // A long path is overwritten from column 51 on by the date.
  writeAt(console, 51, 1, " processing date : " + dateText(runDate));
}

void drawTitleBar(Console& console) {
  console.window(1, 1, 80, 24);
  console.textBackground(Cyan);
  console.clrScr();
  console.textColor(Blue);
  console.gotoXY(1, 1);
  console.write(kTopLeft + repeated(kHorizontal, 78) + kTopRight);
  console.write(std::string(1, kVertical) + " Tallyscribe for Wildmail v" + std::string(kVersion));
  console.gotoXY(80, 2);
  console.write(std::string(1, kVertical));
  console.write(kBottomLeft + repeated(kHorizontal, 78) + kBottomRight);
}

void drawBox(Console& console) {
  console.textColor(Yellow);
  console.window(1, 4, 80, 24);
  console.textBackground(Blue);
  console.clrScr();
  // One row more than the box, so that the wrap after its last row lands on
  // row 25 instead of scrolling the box.
  console.window(1, 4, 80, 25);
  console.gotoXY(1, 1);

  const std::string h36 = repeated(kHorizontal, 36);
  const std::string h39 = repeated(kHorizontal, 39);
  std::string top = " ";
  top += kTopLeft + h36 + kTopJunction + h39 + kTopRight + " ";
  std::string bottom = " ";
  bottom += kBottomLeft + h36 + kBottomJunction + h39 + kBottomRight + " ";
  std::string middle = " ";
  middle += kVertical + repeated(' ', 36) + kVertical + repeated(' ', 10) + kVertical + repeated(' ', 8) +
            kVertical + repeated(' ', 9) + kVertical + repeated(' ', 9) + kVertical + " ";

  console.write(top);
  for (int i = 0; i < 19; ++i) console.write(middle);
  console.write(bottom);
}

void drawLabels(Console& console) {
  struct Label {
    int column, row;
    const char* text;
  };
  static constexpr Label kLabels[] = {
      {40, 2, "Statistics"}, {40, 3, "for month"}, {42, 16, "Current"}, {42, 17, "Session"},
      {42, 18, "Total"},     {42, 19, "Average"},  {42, 20, "Incr. %"}, {52, 2, "tossed"},
      {53, 3, "msgs"},       {61, 2, "recvd."},    {61, 3, "kBytes"},   {71, 2, "packed"},
      {71, 3, "kBytes"},
  };
  for (const Label& label : kLabels) writeAt(console, label.column, label.row, label.text);
}

// Months before the month in progress are of its year, the others of the
// year before.
void drawMonthRows(Console& console, const YearMonth& labelMonth) {
  for (int m = 1; m <= 12; ++m) {
    writeAt(console, 42, m + 3, MonthNames[static_cast<std::size_t>(m)]);
    writeAt(console, 46, m + 3, yearLabel(m < labelMonth.month ? labelMonth.year : labelMonth.year - 1));
  }
}

}  // namespace

std::string yearLabel(int year) {
  const int twoDigits = (year % 100 + 100) % 100;
  return std::string(1, static_cast<char>('0' + twoDigits / 10)) + static_cast<char>('0' + twoDigits % 10);
}

void drawStatusScreen(Console& console, const RunOptions& options, const Clock& clock, RunDate& runDate,
                      std::optional<YearMonth> labelMonth) {
  const CalendarDate d = clock.today();
  runDate.year = static_cast<std::uint16_t>(d.year);
  runDate.month = static_cast<std::uint16_t>(d.month);
  runDate.day = static_cast<std::uint16_t>(d.day);
  runDate.shortYear = static_cast<std::int16_t>(runDate.year - 1900);

  if (options.quiet) {
    console.writeLine(std::string("Tallyscribe for Wildmail 2.0x - Version ") + std::string(kVersion));
    console.writeLine("processing " + utf8ToCp437(options.logFilePath) + " for day " + dateText(runDate));
    return;
  }

  drawStatusLine(console, options, runDate);
  drawTitleBar(console);
  drawBox(console);
  drawLabels(console);
  drawMonthRows(console, labelMonth.value_or(YearMonth{runDate.year, runDate.month}));

  console.textBackground(Green);
  console.textColor(White);
  console.gotoXY(4, 1);
  console.write(" ECHOMAIL ");

  // The progress pane: every later unpositioned line scrolls in here.
  console.window(3, 5, 37, 22);
  console.textBackground(Blue);
}

void writeAt(Console& console, int column, int row, std::string_view text) {
  console.gotoXY(column, row);
  console.write(text);
}

}  // namespace ts
