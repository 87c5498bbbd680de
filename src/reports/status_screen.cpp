#include "reports/status_screen.h"

namespace ts {

void drawStatusScreen(Console&, const RunOptions&, const Clock& clock, RunDate& runDate) {
  const CalendarDate d = clock.today();
  runDate.year = static_cast<std::uint16_t>(d.year);
  runDate.month = static_cast<std::uint16_t>(d.month);
  runDate.day = static_cast<std::uint16_t>(d.day);
  runDate.shortYear = static_cast<std::int16_t>(d.year - 1900);
}

void writeAt(Console& console, int column, int row, std::string_view text) {
  console.gotoXY(column, row);
  console.write(text);
}

}  // namespace ts
