// The hand-off between the thread that gathers a range's parts and the one
// that books them: every part arrives once, whole and in order; the
// gathering side never gets more than the ring ahead; cancel frees it.
#include "log/part_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace ts {
namespace {

// A part whose contents show whether it was handed over whole.
struct Numbers {
  std::vector<std::uint32_t> values;
  void clear() { values.clear(); }
};

TEST(PartHandOff, PartsArriveWholeAndInOrderAcrossThreads) {
  constexpr std::uint32_t kParts = 20000;
  for (const int sizeStep : {1, 7}) {
    PartHandOff<Numbers> handOff;
    std::thread gatherer([&] {
      for (std::uint32_t p = 0; p < kParts; ++p) {
        Numbers& part = handOff.filling();
        EXPECT_TRUE(part.values.empty()) << "a part handed on comes back empty";
        for (std::uint32_t i = 0; i <= p % sizeStep; ++i) part.values.push_back(p * 16 + i);
        if (p + 1 < kParts) {
          EXPECT_TRUE(handOff.handOver());
        }
      }
      handOff.finish();
    });
    std::uint32_t expected = 0;
    while (const Numbers* part = handOff.next()) {
      ASSERT_EQ(part->values.size(), expected % sizeStep + 1u);
      for (std::uint32_t i = 0; i < part->values.size(); ++i) ASSERT_EQ(part->values[i], expected * 16 + i);
      ++expected;
      handOff.done();
    }
    gatherer.join();
    EXPECT_EQ(expected, kParts);
    EXPECT_EQ(handOff.next(), nullptr);  // after the last part, for good
  }
}

TEST(PartHandOff, TheGathererWaitsWhileTheRingIsFullAndCancelFreesIt) {
  PartHandOff<Numbers, 2> handOff;
  std::atomic<int> handedOver{0};
  std::atomic<bool> refused{false};
  std::thread gatherer([&] {
    for (int p = 0; p < 50; ++p) {
      handOff.filling().values.push_back(static_cast<std::uint32_t>(p));
      if (!handOff.handOver()) {
        refused = true;
        EXPECT_TRUE(handOff.filling().values.empty());  // emptied, not kept
        continue;
      }
      ++handedOver;
    }
    handOff.finish();
  });
  // Nothing is booked: the gatherer hands over both parts of the ring and
  // then waits for a free one, however long it is given.
  const auto reaches = [&](std::uint32_t n) {
    for (int i = 0; i < 5000 && handOff.handedOver() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return handOff.handedOver();
  };
  EXPECT_EQ(reaches(2), 2u);
  EXPECT_EQ(handedOver.load(), 1);
  // Booking one part frees one place.
  const Numbers* first = handOff.next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->values, std::vector<std::uint32_t>{0});
  handOff.done();
  EXPECT_EQ(reaches(3), 3u);
  EXPECT_EQ(handedOver.load(), 2);
  handOff.cancel();
  gatherer.join();
  EXPECT_TRUE(refused.load());
  EXPECT_EQ(handedOver.load(), 2);
}

TEST(PartHandOff, ARangeOfOnePartIsOneHandOverAndReleasesItsMemory) {
  PartHandOff<Numbers> handOff;
  handOff.filling().values = {4, 5};
  handOff.finish();
  const Numbers* part = handOff.next();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->values, (std::vector<std::uint32_t>{4, 5}));
  handOff.done();
  EXPECT_EQ(handOff.next(), nullptr);
  EXPECT_EQ(handOff.handedOver(), 1u);
  // Once drained, the ring gives its memory back.
  EXPECT_GE(handOff.filling().values.capacity(), 2u);
  handOff.release();
  EXPECT_EQ(handOff.filling().values.capacity(), 0u);
}

}  // namespace
}  // namespace ts
