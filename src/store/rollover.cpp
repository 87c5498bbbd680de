#include "store/rollover.h"

namespace ts {
namespace {

// Column 13 into column h, then column 13 cleared, in every slot.
template <typename Cells>
void rollColumns(Cells& cells, int slots, int h) {
  for (int i = 1; i <= slots; ++i) cells[i][h] = cells[i][CurrentColumn];
  for (int i = 1; i <= slots; ++i) cells[i][CurrentColumn] = 0;
}

bool validMonth(int month) { return month >= 1 && month <= 12; }

}  // namespace

void rollOverMonth(StatisticsTables& tables, RunOptions& options, const FileDates& fileDates,
                   const std::string& echoHistoryPath) {
  // Only the months count. A date that cannot be read changes nothing.
  const std::optional<CalendarDate> logDate = fileDates.modificationDate(options.logFilePath);
  const std::optional<CalendarDate> historyDate = fileDates.modificationDate(echoHistoryPath);
  if (!logDate || !historyDate || !validMonth(logDate->month) || !validMonth(historyDate->month)) return;
  const int logMonth = logDate->month;
  const int historyMonth = historyDate->month;

  bool monthChanged = false;
  if (logMonth == 1 && historyMonth == 12) monthChanged = true;
  if (logMonth > historyMonth) monthChanged = true;
  if (!monthChanged) return;

  if (options.skipRollover) {
    forceTestRun(options);
    return;
  }
  const int h = historyMonth;
  rollColumns(tables.echo.counts, EchoSlots, h);
  rollColumns(tables.uplink.bytes, UplinkSlots, h);
  rollColumns(tables.downlink.bytes, DownlinkSlots, h);
  rollColumns(tables.aka.bytes, AkaSlots, h);
}

}  // namespace ts
