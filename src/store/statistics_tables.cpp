#include "store/statistics_tables.h"

namespace ts {
namespace {

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

template <typename Table, typename Keys>
int findSlotIn(Table&, Keys& keys, std::string_view key) {
  for (int i = 1; i <= Table::kSlots; ++i) {
    if (keys[i] == key) return i;
    const bool last = i == Table::kSlots;
    if (Table::isFree(keys[i])) {
      keys[i].assign(key);
      return i;
    }
    if (last) return i;
  }
  return Table::kSlots;
}

}  // namespace

int findSlot(EchoTable& table, std::string_view key) { return findSlotIn(table, table.tags, key); }
int findSlot(UplinkTable& table, std::string_view key) { return findSlotIn(table, table.addresses, key); }
int findSlot(DownlinkTable& table, std::string_view key) { return findSlotIn(table, table.addresses, key); }
int findSlot(AkaTable& table, std::string_view key) { return findSlotIn(table, table.addresses, key); }

void book(EchoTable& table, int slot, std::uint16_t amount) {
  auto& cell = table.counts[slot][CurrentColumn];
  cell = static_cast<std::uint16_t>(cell + amount);
  table.totals[SessionTotal] = wrappingAdd(table.totals[SessionTotal], amount);
}

template <int Slots, NodeKind Kind>
void book(NodeTable<Slots, Kind>& table, int slot, std::int32_t amount) {
  auto& cell = table.bytes[slot][CurrentColumn];
  cell = wrappingAdd(cell, amount);
  table.totals[SessionTotal] = wrappingAdd(table.totals[SessionTotal], amount);
}

template void book(UplinkTable&, int, std::int32_t);
template void book(DownlinkTable&, int, std::int32_t);
template void book(AkaTable&, int, std::int32_t);

}  // namespace ts
