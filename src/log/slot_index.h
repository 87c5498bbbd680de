// A faster findSlot for the log pass. It gives exactly the slot findSlot
// gives, and changes the keys exactly as findSlot does: the first slot that
// holds the key or is free, else the last slot; a free slot chosen this way
// takes the key. Instead of scanning from slot 1 it keeps, for every key
// held in the table, the lowest slot holding it, and the lowest free slot.
//
// The index is built from the table when the pass starts and must see every
// change of the keys from then on, so all bookings of the pass go through it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/log_text.h"
#include "store/statistics_tables.h"

namespace ts {

// The key type of a table, and the length nearly every key of a log has
// (0: none), for which hashing and comparing are shorter.
template <typename Table>
struct SlotKey {
  using type = NodeAddress;
  static constexpr std::size_t usualLength = 0;
};
template <>
struct SlotKey<EchoTable> {
  using type = TagString;
  static constexpr std::size_t usualLength = kAreaTagWidth;  // an area tag filling its field
};

// Keys are at most 32 characters (the keys' capacity): read, compared and
// hashed in 8-byte words, the last one overlapping the one before, inline.
[[gnu::always_inline]] inline std::uint64_t keyWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
[[gnu::always_inline]] inline bool sameKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  if (n > 32) return a == b;
  const std::size_t last = n - 8;
  const std::size_t second = std::min<std::size_t>(8, last), third = std::min<std::size_t>(16, last);
  return ((keyWord(a.data()) ^ keyWord(b.data())) | (keyWord(a.data() + second) ^ keyWord(b.data() + second)) |
          (keyWord(a.data() + third) ^ keyWord(b.data() + third)) |
          (keyWord(a.data() + last) ^ keyWord(b.data() + last))) == 0;
}
// The words multiplied independently and folded, with no mixing step
// after: a table takes its bucket from the top bits and its fingerprint
// from the middle, so the lookup on nearly every line waits less for it.
[[gnu::always_inline]] inline std::uint64_t keyHash(std::string_view k) {
  constexpr std::uint64_t kMul[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                     0xD6E8FEB86659FD93ull};
  const char* const p = k.data();
  const std::size_t n = k.size();
  std::uint64_t h = n;
  if (n >= 8) {
    const std::size_t last = n - 8;
    h ^= keyWord(p) * kMul[0] ^ keyWord(p + std::min<std::size_t>(8, last)) * kMul[1] ^
         keyWord(p + std::min<std::size_t>(16, last)) * kMul[2] ^ keyWord(p + last) * kMul[3];
    for (std::size_t i = 24; i < last; i += 8) h = (h ^ keyWord(p + i)) * kMul[(i / 8) & 3];
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    h ^= w * kMul[1];
  }
  return h;
}

template <typename Table>
class SlotIndex {
 public:
  static constexpr int N = Table::kSlots;
  explicit SlotIndex(Table& table) : table_(table) { rebuild(); }

  // Reads every key of the table anew.
  void rebuild() {
    buckets_.fill(0);
    firstFree_ = N + 1;
    for (int i = N; i >= 1; --i) {
      if (Table::isFree(key(i))) firstFree_ = i;
    }
    for (int i = 1; i <= N; ++i) {
      const std::string_view k = key(i).view();
      const std::uint64_t h = keyHash(k);
      const std::size_t b = bucketOf(k, h);
      if (buckets_[b] == 0) buckets_[b] = entry(i, h);
    }
  }

  [[gnu::always_inline]] int findSlot(std::string_view wanted) {
    // A key longer than the capacity is looked for as it would be stored.
    // The pass never cuts longer keys than that: tags have 27 characters at
    // most, addresses 24.
    wanted = wanted.substr(0, std::min(wanted.size(), Key::kCapacity));
    // Nearly every area tag of a log fills its field: the hash and the
    // comparison with that length known are shorter.
    constexpr std::size_t usual = SlotKey<Table>::usualLength;
    if (usual != 0 && wanted.size() == usual) return findSlotOf({wanted.data(), usual});
    return findSlotOf(wanted);
  }

 private:
  using Key = typename SlotKey<Table>::type;
  [[gnu::always_inline]] int findSlotOf(std::string_view wanted) {
    const std::uint64_t h = keyHash(wanted);
    const int held = slotOf(buckets_[bucketOf(wanted, h)]);
    // The lowest slot holding the key wins unless a free slot comes first;
    // a free slot that holds the key itself is chosen by the equal test.
    if (held != 0 && held <= firstFree_) return held;
    if (firstFree_ <= N) {
      const int r = firstFree_;
      claim(r, wanted);
      return r;
    }
    return N;  // no free slot, and the key holds none: the overflow slot
  }

  static constexpr std::size_t kBuckets = std::bit_ceil(static_cast<std::size_t>(4 * N + 1));
  static constexpr int kBucketBits = std::countr_zero(kBuckets);

  // A bucket holds a slot number (0: empty) and 16 more bits of its key's
  // hash, so that most keys that differ are told apart without reading them.
  static std::uint32_t entry(int slot, std::uint64_t h) {
    return static_cast<std::uint32_t>(slot) | static_cast<std::uint32_t>(fingerprint(h)) << 16;
  }
  static int slotOf(std::uint32_t e) { return static_cast<int>(e & 0xFFFF); }
  static std::uint16_t fingerprint(std::uint64_t h) { return static_cast<std::uint16_t>(h >> 32); }
  static std::size_t home(std::uint64_t h) { return static_cast<std::size_t>(h >> (64 - kBucketBits)); }

  Key& key(int slot) {
    if constexpr (requires { table_.tags; }) {
      return table_.tags[slot];
    } else {
      return table_.addresses[slot];
    }
  }

  // The bucket holding the key, or the empty bucket where it would go.
  [[gnu::always_inline]] std::size_t bucketOf(std::string_view k, std::uint64_t h) {
    const std::uint16_t fp = fingerprint(h);
    std::size_t b = home(h);
    for (;;) {
      const std::uint32_t e = buckets_[b];
      if (e == 0) return b;
      if ((e >> 16) == fp && sameKey(key(slotOf(e)).view(), k)) return b;
      b = (b + 1) & (kBuckets - 1);
    }
  }

  // Empties a bucket, moving later entries of its probe run back into the gap.
  void erase(std::size_t gap) {
    buckets_[gap] = 0;
    for (std::size_t j = (gap + 1) & (kBuckets - 1); buckets_[j] != 0; j = (j + 1) & (kBuckets - 1)) {
      const std::size_t h = home(keyHash(key(slotOf(buckets_[j])).view()));
      // The entry may fill the gap when its home is not in (gap, j].
      const bool homeInRange = gap <= j ? (gap < h && h <= j) : (gap < h || h <= j);
      if (!homeInRange) {
        buckets_[gap] = buckets_[j];
        buckets_[j] = 0;
        gap = j;
      }
    }
  }

  // Slot r, the lowest free slot, takes the wanted key.
  void claim(int r, std::string_view wanted) {
    std::array<char, Key::kCapacity> old{};
    const std::string_view oldView = key(r).view();
    std::copy(oldView.begin(), oldView.end(), old.begin());
    const std::string_view oldKey(old.data(), oldView.size());

    // The old key leaves slot r; a later slot may still hold it.
    const std::uint64_t oldHash = keyHash(oldKey);
    const std::size_t ob = bucketOf(oldKey, oldHash);
    if (slotOf(buckets_[ob]) == r) {
      erase(ob);
      for (int j = r + 1; j <= N; ++j) {
        if (sameKey(key(j).view(), oldKey)) {
          buckets_[bucketOf(oldKey, oldHash)] = entry(j, oldHash);
          break;
        }
      }
    }

    key(r).assign(wanted);
    // Slot r now holds the key as cut to the capacity; an earlier slot may
    // hold that text already when the wanted key was longer.
    const std::string_view now = key(r).view();
    const std::uint64_t h = keyHash(now);
    const std::size_t nb = bucketOf(now, h);
    if (buckets_[nb] == 0 || slotOf(buckets_[nb]) > r) buckets_[nb] = entry(r, h);

    if (!Table::isFree(key(r))) {
      int f = r + 1;
      while (f <= N && !Table::isFree(key(f))) ++f;
      firstFree_ = f;
    }
  }

  Table& table_;
  std::array<std::uint32_t, kBuckets> buckets_{};
  int firstFree_ = N + 1;
};

// The indexes of the four tables, built when the pass starts.
struct SlotIndexes {
  explicit SlotIndexes(StatisticsTables& tables)
      : echo(tables.echo), uplink(tables.uplink), downlink(tables.downlink), aka(tables.aka) {}
  SlotIndex<EchoTable> echo;
  SlotIndex<UplinkTable> uplink;
  SlotIndex<DownlinkTable> downlink;
  SlotIndex<AkaTable> aka;
};

}  // namespace ts
