#include "store/statistics_tables.h"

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

}  // namespace ts
