// src/store holds these tables, their history files, the one-commit save with the log cut, and the month rollover.
// The one in-memory store of all counts: four tables of fixed capacity, each
// slot with a key, thirteen month columns (1..12 January..December, 13 the
// month in progress) and fourteen totals per table (1..13 column sums made at
// load, 14 what the current run booked). Indexes count from 1; index 0 of
// every array is unused.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_months.h"

namespace ts {

// A length byte plus a fixed capacity of characters; bytes past the length
// carry no meaning and are kept as they are.
template <std::size_t Capacity>
struct ShortString {
  static constexpr std::size_t kCapacity = Capacity;
  std::uint8_t length = 0;
  std::array<char, Capacity> chars{};

  ShortString() = default;
  ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose

  // Sets the text, cut to the capacity; bytes past it keep their values.
  void assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity);
    std::copy_n(text.data(), n, chars.data());
    length = static_cast<std::uint8_t>(n);
  }
  // The text; a length byte above the capacity never reads past the key.
  std::string_view view() const { return {chars.data(), std::min<std::size_t>(length, Capacity)}; }
  std::string str() const { return std::string(view()); }
  bool operator==(std::string_view other) const { return view() == other; }
  bool operator==(const ShortString& other) const { return view() == other.view(); }
};

using TagString = ShortString<32>;
using NodeAddress = ShortString<24>;

inline constexpr std::string_view FreeTagPrefix = "TAGLINE";
inline constexpr std::string_view FreeNodeAddress = "00000:00000/00000.00000 ";
inline constexpr std::string_view FreeDownlinkPrefix = "00000:0";

inline constexpr int EchoSlots = 800;
inline constexpr int UplinkSlots = 40;
inline constexpr int DownlinkSlots = 60;
inline constexpr int AkaSlots = 20;
inline constexpr int MonthColumns = 13;
inline constexpr int CurrentColumn = 13;
inline constexpr int SessionTotal = 14;

using Totals = std::array<std::int32_t, 15>;

struct EchoTable {
  static constexpr int kSlots = EchoSlots;
  std::array<TagString, kSlots + 1> tags{};
  std::array<std::array<std::uint16_t, MonthColumns + 1>, kSlots + 1> counts{};
  Totals totals{};
  static bool isFree(const TagString& key) { return key.view().substr(0, 7) == FreeTagPrefix; }
};

enum class NodeKind { Uplink, Downlink, Aka };

template <int Slots, NodeKind Kind>
struct NodeTable {
  static constexpr int kSlots = Slots;
  static constexpr NodeKind kKind = Kind;
  std::array<NodeAddress, kSlots + 1> addresses{};
  std::array<std::array<std::int32_t, MonthColumns + 1>, kSlots + 1> bytes{};
  Totals totals{};
  static bool isFree(const NodeAddress& key) {
    if constexpr (Kind == NodeKind::Downlink) {
      return key.view().substr(0, 7) == FreeDownlinkPrefix;
    } else {
      return key.view() == FreeNodeAddress;
    }
  }
};

using UplinkTable = NodeTable<UplinkSlots, NodeKind::Uplink>;
using DownlinkTable = NodeTable<DownlinkSlots, NodeKind::Downlink>;
using AkaTable = NodeTable<AkaSlots, NodeKind::Aka>;

struct RunDate {
  std::uint16_t day = 1;
  std::uint16_t month = 1;
  std::uint16_t year = 1980;
  std::int16_t shortYear = 80;
};

inline constexpr std::array<std::string_view, 13> MonthNames = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Column 13 of every slot of the four tables at one moment of a run.
struct CurrentColumns {
  std::array<std::uint16_t, EchoSlots + 1> echo{};
  std::array<std::int32_t, UplinkSlots + 1> uplink{};
  std::array<std::int32_t, DownlinkSlots + 1> downlink{};
  std::array<std::int32_t, AkaSlots + 1> aka{};
};
// The month a rollover closed and the final values of its slots.
struct ClosedMonth {
  YearMonth month;
  CurrentColumns values;
};

struct StatisticsTables {
  EchoTable echo;
  UplinkTable uplink;
  DownlinkTable downlink;
  AkaTable aka;
  RunDate runDate;     // the clock's date: printed dates
  RunMonths months;    // the history's and the log's times, the month in progress
  // Column 13 as the rollover step left it, before the log pass: what the
  // pass booked per slot is the difference. The archive keeps both.
  CurrentColumns beforePass;
  std::optional<ClosedMonth> closed;  // set by a rollover
};

// Takes column 13 of every slot.
CurrentColumns currentColumns(const StatisticsTables& tables);

// The thirteen columns as consecutive months, oldest first: with the month
// in progress M/Y, column M holds M/(Y-1), the columns after it the rest of
// year Y-1, the columns before it year Y, and column 13 M/Y.
struct ColumnMonth {
  YearMonth month;
  int column = CurrentColumn;
};
std::array<ColumnMonth, MonthColumns> columnMonths(YearMonth inProgress);

// A key as the outputs and the archive show it: UTF-8, without the
// trailing blanks that pad it in the files.
std::string keyText(std::string_view key);

// The month whose counts column 13 holds; the run date's month until the
// history's date has been read.
inline YearMonth monthInProgress(const StatisticsTables& tables) {
  if (tables.months.inProgress) return *tables.months.inProgress;
  return {tables.runDate.year, tables.runDate.month};
}

// 32-bit counters and their sums wrap modulo 2^32 (two's complement).
inline std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The slot of a key: the first slot that holds the key or is free, else the
// last slot. A free slot found this way takes the key. A key longer than the
// table's key capacity is cut to it first.
int findSlot(EchoTable& table, std::string_view key);
int findSlot(UplinkTable& table, std::string_view key);
int findSlot(DownlinkTable& table, std::string_view key);
int findSlot(AkaTable& table, std::string_view key);

// Adds an amount to a slot's month in progress and to the table's session
// total. Inline: the log pass books nearly every line.
inline void book(EchoTable& table, int slot, std::uint16_t amount) {
  auto& cell = table.counts[slot][CurrentColumn];
  cell = static_cast<std::uint16_t>(cell + amount);
  table.totals[SessionTotal] = wrappingAdd(table.totals[SessionTotal], amount);
}
template <int Slots, NodeKind Kind>
inline void book(NodeTable<Slots, Kind>& table, int slot, std::int32_t amount) {
  auto& cell = table.bytes[slot][CurrentColumn];
  cell = wrappingAdd(cell, amount);
  table.totals[SessionTotal] = wrappingAdd(table.totals[SessionTotal], amount);
}

// The same as booking amounts one by one whose sum, modulo 2^32, is given.
inline void bookSum(EchoTable& table, int slot, std::uint32_t sum) {
  auto& cell = table.counts[slot][CurrentColumn];
  cell = static_cast<std::uint16_t>(cell + sum);
  table.totals[SessionTotal] = wrappingAdd(table.totals[SessionTotal], static_cast<std::int32_t>(sum));
}
template <int Slots, NodeKind Kind>
inline void bookSum(NodeTable<Slots, Kind>& table, int slot, std::uint32_t sum) {
  book(table, slot, static_cast<std::int32_t>(sum));
}

}  // namespace ts
