#include "store/statistics_tables.h"

#include "console/cp437.h"

namespace ts {
namespace {

// The three tests for each slot in order: the key itself, the last slot, a
// free slot (which takes the key; this also runs when the last slot was
// chosen). A key longer than the capacity is cut first, as it would be when
// stored, so that it finds the slot it claimed.
template <typename Table, typename Keys>
int findSlotIn(Keys& keys, std::string_view key) {
  using Key = typename Keys::value_type;
  key = key.substr(0, std::min(key.size(), Key::kCapacity));
  for (int i = 1; i <= Table::kSlots; ++i) {
    bool chosen = keys[i] == key;
    if (i == Table::kSlots) chosen = true;
    if (Table::isFree(keys[i])) {
      keys[i].assign(key);
      chosen = true;
    }
    if (chosen) return i;
  }
  return Table::kSlots;
}

}  // namespace

int findSlot(EchoTable& table, std::string_view key) { return findSlotIn<EchoTable>(table.tags, key); }
int findSlot(UplinkTable& table, std::string_view key) { return findSlotIn<UplinkTable>(table.addresses, key); }
int findSlot(DownlinkTable& table, std::string_view key) { return findSlotIn<DownlinkTable>(table.addresses, key); }
int findSlot(AkaTable& table, std::string_view key) { return findSlotIn<AkaTable>(table.addresses, key); }

CurrentColumns currentColumns(const StatisticsTables& tables) {
  CurrentColumns c;
  for (int i = 1; i <= EchoSlots; ++i) c.echo[i] = tables.echo.counts[i][CurrentColumn];
  for (int i = 1; i <= UplinkSlots; ++i) c.uplink[i] = tables.uplink.bytes[i][CurrentColumn];
  for (int i = 1; i <= DownlinkSlots; ++i) c.downlink[i] = tables.downlink.bytes[i][CurrentColumn];
  for (int i = 1; i <= AkaSlots; ++i) c.aka[i] = tables.aka.bytes[i][CurrentColumn];
  return c;
}

std::array<ColumnMonth, MonthColumns> columnMonths(YearMonth inProgress) {
  std::array<ColumnMonth, MonthColumns> months{};
  const int m = inProgress.month >= 1 && inProgress.month <= 12 ? inProgress.month : 1;
  for (int i = 0; i < 12; ++i) {
    const int column = (m - 1 + i) % 12 + 1;
    months[i] = {{column >= m ? inProgress.year - 1 : inProgress.year, column}, column};
  }
  months[12] = {{inProgress.year, m}, CurrentColumn};
  return months;
}

std::string keyText(std::string_view key) {
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return cp437ToUtf8(key);
}

}  // namespace ts
