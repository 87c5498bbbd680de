/*
 * Pins down how the statistics tables lay out their cells, find or claim a slot for a key, and add
 * amounts. Compile-time checks fix the layout. The findSlot tests start from a table full of
 * placeholders, put real keys in some slots, and compare the returned slot and usually the key it
 * then holds. The book tests preset cells near their numeric limits and check the current column,
 * the session total or both. Every test builds its own tables, so no state passes from one to
 * another.
 */
#include "store/statistics_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace ts {
namespace {

// Shape of the tables: capacities, key and cell types, fourteen totals.
static_assert(TagString::kCapacity == 32 && NodeAddress::kCapacity == 24);
// Echo cells are unsigned 16-bit while the other tables use signed 32-bit ones, so the wrap points
// expected by the Book tests differ: 65535 here, the int32 limits there.
static_assert(std::is_same_v<decltype(EchoTable::counts)::value_type::value_type, std::uint16_t>);
static_assert(std::is_same_v<decltype(UplinkTable::bytes)::value_type::value_type, std::int32_t>);
static_assert(std::is_same_v<decltype(DownlinkTable::bytes)::value_type::value_type, std::int32_t>);
static_assert(std::is_same_v<decltype(AkaTable::bytes)::value_type::value_type, std::int32_t>);
static_assert(std::is_same_v<Totals::value_type, std::int32_t>);
// The extra element lets slots, columns and totals be indexed from 1, as the loops here do.
static_assert(std::tuple_size_v<Totals> == 14 + 1);
static_assert(std::tuple_size_v<decltype(EchoTable::tags)> == 800 + 1);
static_assert(std::tuple_size_v<decltype(UplinkTable::addresses)> == 40 + 1);
static_assert(std::tuple_size_v<decltype(DownlinkTable::addresses)> == 60 + 1);
static_assert(std::tuple_size_v<decltype(AkaTable::addresses)> == 20 + 1);
static_assert(std::tuple_size_v<decltype(EchoTable::counts)::value_type> == 13 + 1);
// The placeholder fills an address key exactly, trailing blank included, so assigning it cuts
// nothing off.
static_assert(FreeNodeAddress.size() == 24 && FreeNodeAddress.back() == ' ');

// The number is right-aligned in three places, so slot 1 gives "TAGLINE  1" and slot 800 gives
// "TAGLINE800". Both are ten characters, then padded with blanks to the full key capacity of 32.
std::string echoPlaceholder(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "TAGLINE%3d", n);
  std::string tag = text;
  tag.resize(32, ' ');
  return tag;
}

// A table as a fresh history file leaves it: placeholders everywhere.
template <typename Table>
std::unique_ptr<Table> freshTable() {
  // make_unique value-initialises the table; the tests rely on cells and totals they don't set
  // being zero.
  auto table = std::make_unique<Table>();
  for (int i = 1; i <= Table::kSlots; ++i) {
    // The choice must be made at compile time, because only the echo table is accessed through
    // tags and the others through addresses.
    if constexpr (std::is_same_v<Table, EchoTable>) {
      table->tags[i].assign(echoPlaceholder(i));
    } else {
      table->addresses[i].assign(FreeNodeAddress);
    }
  }
  return table;
}

// Returns a reference, so assigning through it changes the table itself. This lets one case runner
// serve tables whose key arrays have different names.
template <typename Table>
auto& keys(Table& table) {
  if constexpr (std::is_same_v<Table, EchoTable>) {
    return table.tags;
  } else {
    return table.addresses;
  }
}

struct SlotCase {
  const char* what;
  int occupy;                                      // slots 1..occupy hold "K1", "K2", ...
  std::vector<std::pair<int, std::string>> keys;   // then these keys are set
  std::string wanted;
  int slot;         // expected result
  std::string key;  // expected key of that slot afterwards
};

// The table type can't be deduced from the cases, so callers name it. Each case gets a fresh
// table, since findSlot may write a key into it.
template <typename Table>
void runSlotCases(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = freshTable<Table>();
    for (int i = 1; i <= c.occupy; ++i) keys(*table)[i].assign("K" + std::to_string(i));
    // Runs after the numbered keys so that a case can overwrite one of them: occupy 3 with {2,
    // "TAGLINE.CHAT"} leaves K1, TAGLINE.CHAT, K3.
    for (const auto& [slot, key] : c.keys) keys(*table)[slot].assign(key);
    EXPECT_EQ(findSlot(*table, c.wanted), c.slot);
    // The slot number alone can't tell a claim from an overflow: the 800th and 801st tags both
    // give 800, but the key becomes "LAST" in one case and stays "K800" in the other.
    EXPECT_EQ(keys(*table)[c.slot].str(), c.key);
  }
}

TEST(FindSlot, EchoTable) {
  // Eight characters over capacity. The lookup has to match the cut form as well, otherwise the
  // second long-tag case would miss slot 1 and claim slot 2.
  const std::string longTag(40, 'L');
  runSlotCases<EchoTable>({
      {"fresh table: first tag claims slot 1", 0, {}, "FIDO.GER", 1, "FIDO.GER"},
      {"next new tag claims the next slot", 2, {}, "NEW", 3, "NEW"},
      {"a known tag finds its own slot", 5, {}, "K4", 4, "K4"},
      {"whole-string compare: case counts", 1, {{1, "Fido"}}, "FIDO", 2, "FIDO"},
      {"whole-string compare: trailing blank counts", 1, {{1, "FIDO"}}, "FIDO ", 2, "FIDO "},
      {"whole-string compare: no prefix match", 1, {{1, "FIDO.GERMAN"}}, "FIDO", 2, "FIDO"},
      {"own tag beginning with TAGLINE is free", 3, {{2, "TAGLINE.CHAT"}}, "NEW", 2, "NEW"},
      {"own tag beginning with TAGLINE finds itself", 3, {{2, "TAGLINE.CHAT"}}, "TAGLINE.CHAT", 2, "TAGLINE.CHAT"},
      {"six letters of TAGLINE are not free", 1, {{2, "TAGLIN"}}, "NEW", 3, "NEW"},
      {"the free prefix is case-sensitive", 2, {{2, "tagline1"}}, "NEW", 3, "NEW"},
      {"800th tag claims the free last slot", 799, {}, "LAST", 800, "LAST"},
      {"801st tag books into slot 800, which keeps its key", 800, {}, "MORE", 800, "K800"},
      {"a tag before the overflow slot still finds itself", 800, {}, "K799", 799, "K799"},
      {"a tag longer than 32 is cut", 0, {}, longTag, 1, std::string(32, 'L')},
      {"a cut tag finds the slot it claimed", 1, {{1, std::string(32, 'L')}}, longTag, 1, std::string(32, 'L')},
  });
}

// An uplink slot is free only if its whole key equals the placeholder. The second case stores 23
// characters, one short of the placeholder's 24, so slot 2 counts as taken and slot 3 is claimed.
TEST(FindSlot, UplinkTable) {
  runSlotCases<UplinkTable>({
      {"fresh table", 0, {}, "2:240/5400.0", 1, "2:240/5400.0"},
      {"free only on the exact placeholder", 1, {{2, "00000:00000/00000.00000"}}, "2:240/1", 3, "2:240/1"},
      {"the downlink prefix is not free here", 1, {{2, "00000:0"}}, "2:240/1", 3, "2:240/1"},
      {"40th address claims the free last slot", 39, {}, "2:1/1", 40, "2:1/1"},
      {"41st address books into slot 40", 40, {}, "2:1/1", 40, "K40"},
  });
}

// Here a prefix decides: any key beginning with "00000:0" is free, whatever follows it, while
// "00000:1" is an ordinary address.
TEST(FindSlot, DownlinkTable) {
  runSlotCases<DownlinkTable>({
      {"fresh table", 0, {}, "2:240/5401.0", 1, "2:240/5401.0"},
      {"a 00000:0 address is taken over", 2, {{2, "00000:0 something"}}, "2:240/1", 2, "2:240/1"},
      {"00000:0 itself is free", 1, {{2, "00000:0"}}, "2:240/1", 2, "2:240/1"},
      {"00000:1 is not free", 1, {{2, "00000:1"}}, "2:240/1", 3, "2:240/1"},
      {"60th address claims the free last slot", 59, {}, "2:1/1", 60, "2:1/1"},
      {"61st address books into slot 60", 60, {}, "2:1/1", 60, "K60"},
  });
}

// Follows the exact-match rule of the uplink table, but with 20 slots. The near-miss key has the
// right length and differs by its leading blank.
TEST(FindSlot, AkaTable) {
  runSlotCases<AkaTable>({
      {"fresh table", 0, {}, "2:240/5400", 1, "2:240/5400"},
      {"free only on the exact placeholder", 1, {{2, " 0000:00000/00000.00000 "}}, "2:240/1", 3, "2:240/1"},
      {"the downlink prefix is not free here", 1, {{2, "00000:0"}}, "2:240/1", 3, "2:240/1"},
      {"20th address claims the free last slot", 19, {}, "2:1/1", 20, "2:1/1"},
      {"21st address books into slot 20", 20, {}, "2:1/1", 20, "K20"},
  });
}

// Claiming a slot replaces only the key. Figures already in the row stay and count towards the new
// key, in the current column as well as in the month columns.
TEST(FindSlot, TakenOverSlotsKeepTheirCounts) {
  auto echo = freshTable<EchoTable>();
  echo->tags[1].assign("TAGLINE.CHAT");
  echo->counts[1][CurrentColumn] = 7;
  echo->counts[1][3] = 2;
  ASSERT_EQ(findSlot(*echo, "NEW.AREA"), 1);
  EXPECT_EQ(echo->counts[1][CurrentColumn], 7);
  EXPECT_EQ(echo->counts[1][3], 2);

  auto down = freshTable<DownlinkTable>();
  down->addresses[1].assign("00000:0/1");
  down->bytes[1][CurrentColumn] = 5000;
  ASSERT_EQ(findSlot(*down, "2:240/1"), 1);
  EXPECT_EQ(down->addresses[1].str(), "2:240/1");
  EXPECT_EQ(down->bytes[1][CurrentColumn], 5000);
}

// Assigning "ABC" over "TAGLINE  1" writes three characters and sets the length to 3; the rest of
// the array is left as it was.
TEST(FindSlot, ClaimingAKeyKeepsTheBytesPastItsLength) {
  auto echo = freshTable<EchoTable>();
  ASSERT_EQ(findSlot(*echo, "ABC"), 1);
  EXPECT_EQ(echo->tags[1].length, 3);
  // The placeholder's characters stay behind the new length, as in a stored file.
  EXPECT_EQ(std::string(echo->tags[1].chars.data(), 10), "ABCLINE  1");
}

TEST(ShortString, LengthAboveCapacityNeverReadsPastTheKey) {
  NodeAddress address;
  address.assign(std::string(24, 'x'));
  // A length byte can hold more than the 24 characters there are, so view and str must limit it to
  // the capacity.
  address.length = 255;
  EXPECT_EQ(address.view().size(), 24u);
  EXPECT_EQ(address.str(), std::string(24, 'x'));

  auto table = freshTable<UplinkTable>();
  table->addresses[1] = address;
  EXPECT_EQ(findSlot(*table, std::string(24, 'x')), 1);
  // Slot 1 holds the x key, so the search moves on to the placeholder in slot 2.
  EXPECT_EQ(findSlot(*table, "2:1/1"), 2);
}

TEST(Book, EchoCellWrapsAt16BitsWhileTheTotalGoesOn) {
  auto echo = freshTable<EchoTable>();
  echo->counts[3][CurrentColumn] = 65535;
  echo->totals[SessionTotal] = 10;
  // 65535 + 1 is 65536, which leaves 0 in a 16-bit cell, while the 32-bit total simply goes from
  // 10 to 11.
  book(*echo, 3, 1);
  EXPECT_EQ(echo->counts[3][CurrentColumn], 0);
  EXPECT_EQ(echo->totals[SessionTotal], 11);
  book(*echo, 3, 65535);
  EXPECT_EQ(echo->counts[3][CurrentColumn], 65535);
  EXPECT_EQ(echo->totals[SessionTotal], 11 + 65535);
  EXPECT_EQ(echo->counts[3][12], 0);  // only the month in progress is booked
}

TEST(Book, EchoTotalWrapsAt32Bits) {
  auto echo = freshTable<EchoTable>();
  echo->totals[SessionTotal] = std::numeric_limits<std::int32_t>::max();
  book(*echo, 1, 2);
  // Two past the maximum: the first step lands on the minimum, the second on minimum + 1.
  EXPECT_EQ(echo->totals[SessionTotal], std::numeric_limits<std::int32_t>::min() + 1);
}

TEST(Book, ByteCellsAndTotalsWrapAsTwosComplement) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  auto up = freshTable<UplinkTable>();
  up->bytes[2][CurrentColumn] = kMax;
  up->totals[SessionTotal] = kMax - 1;
  book(*up, 2, 3);
  // The cell goes three past the maximum, to minimum + 2. The total started one lower and so ends
  // one lower.
  EXPECT_EQ(up->bytes[2][CurrentColumn], kMin + 2);
  EXPECT_EQ(up->totals[SessionTotal], kMin + 1);

  auto down = freshTable<DownlinkTable>();
  book(*down, 60, kMax);
  book(*down, 60, kMax);
  // Twice the maximum is 2^32 - 2, which reads as -2 in 32 bits. Slot 60 is the last one, so this
  // also covers the upper end of the table.
  EXPECT_EQ(down->bytes[60][CurrentColumn], -2);
  EXPECT_EQ(down->totals[SessionTotal], -2);

  auto aka = freshTable<AkaTable>();
  aka->bytes[1][CurrentColumn] = kMin;
  book(*aka, 1, -1);
  // A negative amount wraps the other way, from the minimum to the maximum.
  EXPECT_EQ(aka->bytes[1][CurrentColumn], kMax);
}

// Month names are indexed by calendar month, from 1 to 12.
TEST(MonthNames, ThreeLettersFromJanuary) {
  EXPECT_EQ(MonthNames[1], "Jan");
  EXPECT_EQ(MonthNames[12], "Dec");
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthNames[m].size(), 3u);
}

}  // namespace
}  // namespace ts
