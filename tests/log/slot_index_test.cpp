// The slot index of the log pass gives exactly what findSlot gives, with the
// same changes to the keys, whatever the tables hold.
#include "log/slot_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ts {
namespace {

template <typename Table>
auto& keysOf(Table& t) {
  if constexpr (requires { t.tags; }) {
    return t.tags;
  } else {
    return t.addresses;
  }
}

// Keys that hit every rule: placeholders, keys that look free, keys that
// differ in case or trailing blanks, empty keys, keys of the full capacity,
// and keys that share their first bytes. (Longer keys are never looked for:
// the pass cuts every key to its capacity or less.)
std::vector<std::string> keyPool(std::size_t capacity) {
  std::vector<std::string> pool = {"",
                                   "FIDO.SYSOP",
                                   "fido.sysop",
                                   "FIDO.SYSOP ",
                                   "FIDO.SYSOP                 ",
                                   "TAGLINE",
                                   "TAGLINE001                      ",
                                   "TAGLINEX",
                                   "TAGLIN",
                                   std::string(FreeNodeAddress),
                                   "00000:00000/00000.00000",
                                   "00000:0",
                                   "00000:01/2",
                                   "2:240/5",
                                   "2:240/5.0",
                                   "1:2/3.0",
                                   std::string(capacity, 'L'),
                                   std::string(capacity - 1, 'L') + "M"};
  for (int i = 0; i < 60; ++i) pool.push_back("AREA" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5), ' '));
  std::erase_if(pool, [capacity](const std::string& key) { return key.size() > capacity; });
  return pool;
}

template <typename Table>
void fillRandomly(Table& t, std::mt19937& rnd, const std::vector<std::string>& pool, int mode) {
  auto& keys = keysOf(t);
  for (int i = 1; i <= Table::kSlots; ++i) {
    if (mode == 0) {
      // A fresh history: every slot free.
      keys[i].assign(Table::kSlots == EchoSlots ? "TAGLINE" + std::to_string(100 + i) : std::string(FreeNodeAddress));
    } else {
      // Loaded files of any content: duplicates, free slots anywhere.
      keys[i].assign(pool[rnd() % pool.size()]);
      if (rnd() % 16 == 0) keys[i].length = static_cast<std::uint8_t>(200 + rnd() % 56);  // above the capacity
    }
  }
}

template <typename Table>
void runDifferential(unsigned seed) {
  std::mt19937 rnd(seed);
  using Key = typename SlotKey<Table>::type;
  const std::vector<std::string> pool = keyPool(Key::kCapacity);
  for (int mode = 0; mode < 3; ++mode) {
    auto plain = std::make_unique<Table>();
    fillRandomly(*plain, rnd, pool, mode);
    auto indexed = std::make_unique<Table>(*plain);
    SlotIndex<Table> index(*indexed);
    const int operations = mode == 2 ? 4000 : 1500;
    for (int op = 0; op < operations; ++op) {
      std::string key;
      if (rnd() % 3 == 0) {
        key = "NEW" + std::to_string(rnd() % (2 * Table::kSlots));  // enough to fill the table
      } else {
        key = pool[rnd() % pool.size()];
      }
      const int want = findSlot(*plain, key);
      const int got = index.findSlot(key);
      ASSERT_EQ(got, want) << "mode " << mode << " op " << op << " key \"" << key << '"';
      ASSERT_EQ(keysOf(*indexed)[got].view(), keysOf(*plain)[want].view());
      if (op % 32 == 31 || op + 1 == operations) {
        for (int i = 1; i <= Table::kSlots; ++i) {
          ASSERT_EQ(keysOf(*indexed)[i].length, keysOf(*plain)[i].length) << "slot " << i << " op " << op;
          ASSERT_EQ(keysOf(*indexed)[i].view(), keysOf(*plain)[i].view()) << "slot " << i << " op " << op;
        }
      }
    }
  }
}

TEST(SlotIndex, MatchesFindSlotOnEchoTables) {
  for (unsigned seed = 1; seed <= 3; ++seed) runDifferential<EchoTable>(seed);
}
TEST(SlotIndex, MatchesFindSlotOnUplinkTables) {
  for (unsigned seed = 1; seed <= 6; ++seed) runDifferential<UplinkTable>(seed);
}
TEST(SlotIndex, MatchesFindSlotOnDownlinkTables) {
  for (unsigned seed = 1; seed <= 6; ++seed) runDifferential<DownlinkTable>(seed);
}
TEST(SlotIndex, MatchesFindSlotOnAkaTables) {
  for (unsigned seed = 1; seed <= 6; ++seed) runDifferential<AkaTable>(seed);
}

TEST(SlotIndex, FreeLookingKeysKeepTheirSlotFree) {
  auto t = std::make_unique<EchoTable>();
  for (int i = 1; i <= EchoSlots; ++i) t->tags[i].assign("TAGLINE" + std::to_string(i));
  SlotIndex<EchoTable> index(*t);
  EXPECT_EQ(index.findSlot("TAGLINE-LIKE"), 1);
  EXPECT_EQ(t->tags[1].view(), "TAGLINE-LIKE");
  EXPECT_EQ(index.findSlot("REAL.AREA"), 1);  // takes the still free slot over
  EXPECT_EQ(index.findSlot("TAGLINE-LIKE"), 2);
  EXPECT_EQ(index.findSlot("REAL.AREA"), 1);
}

TEST(SlotIndex, TheLastSlotTakesTheOverflow) {
  auto t = std::make_unique<AkaTable>();
  for (int i = 1; i <= AkaSlots; ++i) t->addresses[i].assign(FreeNodeAddress);
  SlotIndex<AkaTable> index(*t);
  for (int i = 1; i <= AkaSlots; ++i) EXPECT_EQ(index.findSlot("2:240/" + std::to_string(i)), i);
  EXPECT_EQ(index.findSlot("2:240/99"), AkaSlots);
  EXPECT_EQ(t->addresses[AkaSlots].view(), "2:240/20");  // the overflow slot keeps its key
  EXPECT_EQ(index.findSlot("2:240/3"), 3);
}

}  // namespace
}  // namespace ts
