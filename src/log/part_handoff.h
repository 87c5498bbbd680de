// The hand-off of the spread pass between the thread that gathers the parts
// of one range of the log and the thread that books them: a ring of a few
// parts, filled in order on one side and taken in the same order on the
// other. Each side waits only when it must (the booking side for a part not
// handed over yet, the gathering side when every part of the ring is still
// unbooked), and wakes the other only when that one is waiting, so a range
// whose counts fit in one part costs one wake-up at most.
//
// One thread fills (filling, handOver, finish), one thread books (next,
// done, cancel). After cancel the gathering side no longer waits: its
// parts are emptied instead of handed over.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace ts {

template <typename Part, int Depth = 2>
class PartHandOff {
  static_assert(Depth >= 1);

 public:
  // Gathering side. The part to add to; it stays the same until handOver.
  Part& filling() { return parts_[handedCount_ % Depth]; }

  // Passes the filled part on and moves to the next one of the ring,
  // waiting while that one is not booked yet. After cancel the part is
  // emptied and kept instead; false then.
  bool handOver() {
    if (booked_.load(std::memory_order_acquire) & kCancelled) {
      filling().clear();
      return false;
    }
    publish(handedCount_ + 1, false);
    ++handedCount_;
    // The next part of the ring is free once the one handed over Depth
    // parts ago is booked.
    for (std::uint32_t b = booked_.load(std::memory_order_acquire);; b = booked_.load(std::memory_order_acquire)) {
      if (b & kCancelled) {
        filling().clear();
        return false;
      }
      if (handedCount_ - (b >> 1) < Depth) break;
      waitFor(booked_, b, gathererWaits_);
    }
    filling().clear();
    return true;
  }

  // Passes the filled part on as the last one.
  void finish() { publish(handedCount_ + 1, true); }

  // Booking side. The next part, waiting for it; nullptr after the last.
  const Part* next() {
    for (std::uint32_t h = handed_.load(std::memory_order_acquire);; h = handed_.load(std::memory_order_acquire)) {
      if ((h >> 1) > bookedCount_) return &parts_[bookedCount_ % Depth];
      if (h & kFinished) return nullptr;
      waitFor(handed_, h, bookerWaits_);
    }
  }

  // The part from next is booked; its place in the ring is free again.
  void done() {
    ++bookedCount_;
    publishBooked(bookedCount_ << 1);
  }

  // Once next has given nullptr: the parts are replaced by new ones, which
  // gives their memory back.
  void release() {
    for (Part& p : parts_) p = Part{};
  }

  // No more parts are wanted: the gathering side stops waiting.
  void cancel() { publishBooked((bookedCount_ << 1) | kCancelled); }

  // Parts handed over so far (for tests).
  std::uint32_t handedOver() const { return handed_.load(std::memory_order_acquire) >> 1; }

 private:
  static constexpr std::uint32_t kFinished = 1;   // in handed_: the last part is handed over
  static constexpr std::uint32_t kCancelled = 1;  // in booked_: no more parts wanted

  // Sets the word, then wakes the other side if it sleeps on it. The
  // sequentially consistent store and load pair with those in waitFor: one
  // of the two sides sees the other's write.
  static void wake(std::atomic<std::uint32_t>& word, std::uint32_t value, std::atomic<bool>& waits) {
    word.store(value, std::memory_order_seq_cst);
    if (waits.load(std::memory_order_seq_cst)) word.notify_one();
  }
  static void waitFor(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::atomic<bool>& waits) {
    waits.store(true, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) == seen) word.wait(seen, std::memory_order_acquire);
    waits.store(false, std::memory_order_relaxed);
  }
  void publish(std::uint32_t count, bool last) { wake(handed_, (count << 1) | (last ? kFinished : 0), bookerWaits_); }
  void publishBooked(std::uint32_t value) { wake(booked_, value, gathererWaits_); }

  std::array<Part, Depth> parts_{};
  // Each side's own count, and the word it publishes it in (count times 2
  // plus a flag); the words sit apart so that the sides do not share a line.
  std::uint32_t handedCount_ = 0;
  alignas(64) std::atomic<std::uint32_t> handed_{0};
  std::atomic<bool> bookerWaits_{false};
  alignas(64) std::uint32_t bookedCount_ = 0;
  std::atomic<std::uint32_t> booked_{0};
  std::atomic<bool> gathererWaits_{false};
};

}  // namespace ts
