#include "log/parallel_pass.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log/error_report.h"
#include "log/log_reader.h"
#include "log/part_handoff.h"
#include "log/recognize_line.h"
#include "log/slot_index.h"
#include "store/file_ops.h"

namespace ts {

namespace {

// Per key of one table, the sum of a part's bookings, in the order the keys
// first appear. A key that reads as free keeps one entry per booking: the
// slot it finds stays free, so a later key may take it in between.
template <typename Table>
class KeySums {
 public:
  using Key = typename SlotKey<Table>::type;
  struct Sum {
    Key key;
    std::uint32_t amount;  // wraps as the booked counters do
  };

  void clear() {
    if (keys_ != 0) std::fill(index_.begin(), index_.end(), 0);
    sums_.clear();
    keys_ = 0;
  }

  // Adds the amount to the key's sum; true when the key took a new entry.
  [[gnu::always_inline]] bool add(std::string_view text, std::uint32_t amount) {
    const std::string_view k(text.data(), std::min(text.size(), Key::kCapacity));  // as the table stores it
    // Nearly every key of a log has the same length (an area tag its full
    // field): the hash and the comparison with that length known are
    // shorter.
    constexpr std::size_t usual = SlotKey<Table>::usualLength;
    if (usual != 0 && k.size() == usual) return addKey({k.data(), usual}, amount);
    return addKey(k, amount);
  }

  std::size_t size() const { return sums_.size(); }
  const std::vector<Sum>& sums() const { return sums_; }

 private:
  [[gnu::always_inline]] bool addKey(std::string_view k, std::uint32_t amount) {
    const std::uint64_t h = keyHash(k);
    const std::uint32_t fp = fingerprint(h);
    if (index_.empty()) [[unlikely]] {
      // Taken at the first key: most parts of a ring are never filled.
      sums_.reserve(64);
      index_.assign(std::size_t{1} << bits_, 0);
    }
    const std::size_t mask = index_.size() - 1;
    std::size_t b = bucket(h);
    for (std::uint32_t e; (e = index_[b]) != 0; b = (b + 1) & mask) {
      if ((e & kFingerprint) != fp) continue;
      Sum& s = sums_[(e >> kFingerprintBits) - 1];
      if (sameKey(s.key.view(), k)) {
        s.amount += amount;
        return false;
      }
    }
    sums_.push_back({Key(k), amount});
    if (Table::isFree(sums_.back().key)) return true;  // never merged, so never indexed
    index_[b] = static_cast<std::uint32_t>(sums_.size()) << kFingerprintBits | fp;
    // Kept at most an eighth full: the lookup on nearly every line gains
    // more from short probe runs than it loses to the larger index.
    if (8 * ++keys_ > index_.size()) grow();
    return true;
  }

  // An index entry: the position in sums_ plus 1 above 8 bits of the hash
  // (0: empty), so that most keys that differ are told apart unread.
  static constexpr int kFingerprintBits = 8;
  static constexpr std::uint32_t kFingerprint = (1u << kFingerprintBits) - 1;

  static std::uint32_t fingerprint(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32) & kFingerprint; }
  std::size_t bucket(std::uint64_t h) const { return static_cast<std::size_t>(h >> (64 - bits_)); }
  void grow() {
    ++bits_;
    index_.assign(std::size_t{1} << bits_, 0);
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
      if (Table::isFree(sums_[i].key)) continue;
      const std::uint64_t h = keyHash(sums_[i].key.view());
      std::size_t b = bucket(h);
      while (index_[b] != 0) b = (b + 1) & mask;
      index_[b] = static_cast<std::uint32_t>(i + 1) << kFingerprintBits | fingerprint(h);
    }
  }

  std::vector<Sum> sums_;
  std::vector<std::uint32_t> index_;
  int bits_ = 8;
  std::size_t keys_ = 0;
};

// A line whose effect depends on what came before it, with its fields.
struct Event {
  enum class Kind : std::uint8_t { Error, Duplicate, StartTime, Packet };
  Kind kind;
  std::array<ShortString<24>, 3> texts;  // every field of these kinds is at most 24 characters
};

// What a stretch of lines of one range comes to; the last part of a range
// also tells where its reading ended.
struct Part {
  KeySums<EchoTable> echo;
  KeySums<UplinkTable> uplink;
  KeySums<DownlinkTable> downlink;
  KeySums<AkaTable> aka;
  std::vector<Event> events;
  bool closesRange = false;
  bool passOver = false;  // the range is empty
  bool failed = false;    // a read failed before the range's first line
  std::uint64_t bytesRead = 0;
  std::uint64_t sizeAtEnd = 0;
  bool endedAtCtrlZ = false;
  bool lastOne = false;  // the input ended in this range

  void clear() {
    echo.clear();
    uplink.clear();
    downlink.clear();
    aka.clear();
    events.clear();
    closesRange = passOver = failed = endedAtCtrlZ = lastOne = false;
    bytesRead = sizeAtEnd = 0;
  }
};

// The recognised lines of a range, gathered into parts; `handOver` passes
// a full part on and gives the one to go on with.
template <typename HandOver>
struct Gathering {
  Part* part;
  HandOver& handOver;
  std::size_t bound;
  // Quiet and without the error list, the events change nothing that
  // outlasts the pass.
  bool keepEvents;

  [[gnu::always_inline]] void check(std::size_t entries) {
    if (entries >= bound) part = &handOver();
  }
  void push(Event::Kind kind, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (!keepEvents) return;
    Event& e = part->events.emplace_back();
    e.kind = kind;
    e.texts[0].assign(a);
    e.texts[1].assign(b);
    e.texts[2].assign(c);
    check(part->events.size());
  }
  void errorLine(const ErrorFields& f) { push(Event::Kind::Error, f.code, f.conference); }
  void duplicateLine(std::string_view count) { push(Event::Kind::Duplicate, count); }
  void startTimeLine(std::string_view stamp) { push(Event::Kind::StartTime, stamp); }
  void fromLine(const FromFields& f) {
    // A packet followed by another before any line that looks at it is
    // wholly replaced by it.
    if (!part->events.empty() && part->events.back().kind == Event::Kind::Packet) part->events.pop_back();
    push(Event::Kind::Packet, f.packetName, f.sender, f.recipient);
    // Each table is booked on its own, in its order, so a part may end
    // between the two bookings of one line.
    if (part->uplink.add(f.sender, static_cast<std::uint32_t>(f.packetSize))) check(part->uplink.size());
    if (part->aka.add(f.recipient, static_cast<std::uint32_t>(f.packetSize))) check(part->aka.size());
  }
  [[gnu::always_inline]] void confLine(const ConfFields& f) {
    if (part->echo.add(f.tag, f.tossed())) check(part->echo.size());
  }
  void downlinkLine(const DownlinkFields& f) {
    if (part->downlink.add(f.destination, static_cast<std::uint32_t>(f.packetSize))) check(part->downlink.size());
  }
};

template <typename Table>
void bookSums(SlotIndex<Table>& index, Table& table, const KeySums<Table>& sums) {
  for (const auto& s : sums.sums()) bookSum(table, index.findSlot(s.key.view()), s.amount);
}

void replay(LogPassContext& pass, const Event& e) {
  switch (e.kind) {
    case Event::Kind::Error:
      reportErrorLine(pass, e.texts[0].view(), e.texts[1].view());
      break;
    case Event::Kind::Duplicate:
      reportDuplicateLine(pass, e.texts[0].view());
      break;
    case Event::Kind::StartTime:
      writeRunHeading(pass, e.texts[0].view());
      break;
    case Event::Kind::Packet:
      pass.lastErrorConference.assign("000");
      pass.packet.packetName.assign(e.texts[0].view());
      pass.packet.fromAddress.assign(e.texts[1].view());
      pass.packet.toAddress.assign(e.texts[2].view());
      break;
  }
}

// The books of a part, in the order the lines had them: the tables do not
// depend on each other or on the events.
void bookPart(LogPassContext& pass, const Part& s) {
  bookSums(pass.slots.echo, pass.tables.echo, s.echo);
  bookSums(pass.slots.uplink, pass.tables.uplink, s.uplink);
  bookSums(pass.slots.downlink, pass.tables.downlink, s.downlink);
  bookSums(pass.slots.aka, pass.tables.aka, s.aka);
  for (const Event& e : s.events) replay(pass, e);
}

bool readAt(int fd, char* into, std::size_t n, std::uint64_t at) {
  PosixFileOps ops;
  return readAll(ops, fd, into, n, static_cast<off_t>(at)) == 0;
}

// Where the first line starting at or after `at` (start < at) and before
// `before` (at most size) begins: the line after a CR, its LF skipped. The
// search stops at a Ctrl-Z, which ends the input, and at the end of the file.
struct LineStart {
  enum class Found : std::uint8_t { Line, None, CtrlZ, Unreadable } found = Found::None;
  std::uint64_t begin = 0;  // the line's first byte (Line)
  std::uint64_t cr = 0;     // the CR that ends the line before it (Line)
  std::uint64_t ctrlZ = 0;  // where the Ctrl-Z is (CtrlZ)
};
LineStart lineStartFrom(int fd, std::uint64_t start, std::uint64_t at, std::uint64_t before, std::uint64_t size) {
  LineStart r;
  // A CR two bytes before `at` may be followed by LF and a line at `at`.
  std::uint64_t from = at >= start + 2 ? at - 2 : start;
  char block[4096 + 1];
  // A line that starts before `before` follows a CR before it.
  while (from < size && from < before) {
    // One byte more than scanned: the one after a CR at the block's end.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size - from));
    if (!readAt(fd, block, n, from)) {
      r.found = LineStart::Found::Unreadable;
      return r;
    }
    const std::size_t scanned = from + n < size ? n - 1 : n;
    for (std::size_t i = 0; i < scanned; ++i) {
      if (block[i] == 0x1A) {
        r.found = LineStart::Found::CtrlZ;
        r.ctrlZ = from + i;
        return r;
      }
      if (block[i] != '\r') continue;
      const std::uint64_t c = from + i;
      if (c + 1 >= size || c + 1 >= before) return r;
      const std::uint64_t s = c + 1 + (block[i + 1] == '\n' ? 1 : 0);
      if (s < at) continue;  // a CR right before `at`, no LF after it: that line starts before
      if (s >= size || s >= before) return r;
      r.found = LineStart::Found::Line;
      r.cr = c;
      r.begin = s;
      return r;
    }
    from += scanned;
  }
  return r;
}

std::uint64_t leastRangeBytes(const ReadSettings& reading) {
  return reading.rangeBytes != 0 ? reading.rangeBytes : kLeastRangeBytes;
}

// One range of the log: the lines that start at or after its nominal
// beginning and before the next range's. A range in which no line starts is
// empty: the range before it reads on over it.
struct Range {
  enum class State : std::uint8_t { Lines, Empty, Failed } state = State::Lines;  // Failed: a read failed
  std::uint64_t begin = 0;
  std::uint64_t end = LogReader::kOpenEnded;
  std::string previous;  // the line before its first
};

class SpreadPass {
 public:
  SpreadPass(LogPassContext& pass, int fd, std::uint64_t start, std::uint64_t size, int threads,
             const ReadSettings& reading)
      : pass_(pass), fd_(fd), start_(start), size_(size), threads_(threads), reading_(reading),
        bound_(std::max<std::size_t>(1, reading.partEntries != 0 ? reading.partEntries : kPartEntries)) {
    reading_.readAhead = false;
    if (reading_.chunkSize == 0) reading_.chunkSize = kRangeChunk;
    const std::uint64_t length = size - start;
    if (threads <= 1) {
      ranges_ = 1;
    } else if (reading.rangeBytes != 0) {
      step_ = reading.rangeBytes;
      ranges_ = static_cast<int>(std::min<std::uint64_t>((length + step_ - 1) / step_, kMostRanges));
    } else {
      ranges_ = threads * kRangesPerThread;
      step_ = std::max<std::uint64_t>(1, length / static_cast<std::uint64_t>(ranges_));
    }
    if (threads_ > 1) handOffs_ = std::vector<PartHandOff<Part>>(static_cast<std::size_t>(ranges_));
  }

  bool run(LogPassResult& result) {
    if (threads_ <= 1) {
      // One thread: the one range is booked as it is read, a part at a time.
      Part own;
      Part* ownPart = &own;
      const auto bookNow = [&]() -> Part& {
        bookPart(pass_, own);
        own.clear();
        return own;
      };
      LogReader reader(reading_);
      readRange(reader, range(0), ownPart, bookNow);
      bookPart(pass_, own);
      take(own, result);
      return true;
    }

    std::vector<std::thread> running;
    try {
      for (int t = 0; t < threads_; ++t) running.emplace_back(&SpreadPass::work, this);
    } catch (const std::system_error&) {
      // The threads that did start take every range between them.
      if (running.empty()) return false;
    }
    bookAll(result);
    stop();
    for (std::thread& t : running) t.join();
    return true;
  }

 private:
  // Ranges of one thread's share each; the threads take them in turn, so
  // that one held up on a busy machine holds up only little of the log.
  static constexpr int kRangesPerThread = 4;
  static constexpr std::uint64_t kMostRanges = 1 << 16;
  static constexpr std::size_t kRangeChunk = 64 * 1024;

  // The parts of every range in the order of the log, up to the range where
  // the input ends.
  void bookAll(LogPassResult& result) {
    for (int k = 0; k < ranges_; ++k) {
      PartHandOff<Part>& h = handOffs_[static_cast<std::size_t>(k)];
      bool last = false;
      while (const Part* p = h.next()) {
        bookPart(pass_, *p);
        if (p->closesRange && !p->passOver) {
          // Where a read failed, the input ends where the range begins:
          // what the range before it said stands.
          if (!p->failed) take(*p, result);
          last = p->lastOne;
        }
        h.done();
      }
      h.release();  // so that what the threads hold stays bounded by the ranges in progress
      if (last) break;
    }
  }
  void stop() {
    nextRange_.store(ranges_, std::memory_order_relaxed);
    for (auto& h : handOffs_) h.cancel();
  }

  void work() {
    LogReader reader(reading_);
    for (int k; (k = nextRange_.fetch_add(1, std::memory_order_relaxed)) < ranges_;) {
      PartHandOff<Part>& h = handOffs_[static_cast<std::size_t>(k)];
      Part* part = &h.filling();
      const auto handOver = [&h]() -> Part& {
        h.handOver();
        return h.filling();
      };
      readRange(reader, range(k), part, handOver);
      h.finish();
    }
  }

  static void take(const Part& p, LogPassResult& result) {
    result.bytesRead = p.bytesRead;
    result.sizeAtEnd = p.sizeAtEnd;
    result.endedAtCtrlZ = p.endedAtCtrlZ;
  }

  // Where range k begins and ends; the thread that reads it finds this.
  // Its first line is the first that starts in its own span; its end is the
  // first line start after that span, however far on (the ranges in between
  // are empty), or just past a Ctrl-Z that comes first.
  Range range(int k) const {
    Range r;
    const std::uint64_t spanEnd = k + 1 < ranges_ ? nominal(k + 1) : size_;
    if (k == 0) {
      r.begin = start_;
    } else {
      const LineStart first = lineStartFrom(fd_, start_, nominal(k), spanEnd, size_);
      if (first.found != LineStart::Found::Line) {
        r.state = first.found == LineStart::Found::Unreadable ? Range::State::Failed : Range::State::Empty;
        return r;
      }
      r.begin = first.begin;
      PosixFileOps ops;
      std::uint64_t previousBegin = 0;
      if (!lineEndedBy(ops, fd_, start_, first.cr, r.previous, previousBegin)) {
        r.state = Range::State::Failed;
        return r;
      }
    }
    if (k + 1 < ranges_) {
      const LineStart next = lineStartFrom(fd_, start_, spanEnd, size_, size_);
      if (next.found == LineStart::Found::Line) r.end = next.begin;
      if (next.found == LineStart::Found::CtrlZ) r.end = next.ctrlZ + 1;
    }
    return r;
  }
  std::uint64_t nominal(int k) const {
    const std::uint64_t offset = step_ * static_cast<std::uint64_t>(k);
    return offset < size_ - start_ ? start_ + offset : size_;
  }

  template <typename HandOver>
  void readRange(LogReader& reader, const Range& r, Part*& part, HandOver& handOver) {
    if (r.state != Range::State::Lines) {
      // An empty range is passed over. Where the file could not be read,
      // the input ends where the range begins, as the range before it says.
      part->closesRange = true;
      part->passOver = r.state == Range::State::Empty;
      part->failed = part->lastOne = r.state == Range::State::Failed;
      return;
    }
    reader.openRange(fd_, r.begin, r.end, r.previous);
    Gathering<HandOver> gathering{part, handOver, bound_, pass_.options.searchErrors};
    reader.readLines([&gathering](std::string_view line, std::string_view before, int duplicateColumn)
                         __attribute__((always_inline)) { recognizeLine(gathering, line, before, duplicateColumn); });
    part = gathering.part;
    part->closesRange = true;
    part->bytesRead = reader.bytesRead();
    part->sizeAtEnd = reader.sizeAtEnd();
    part->endedAtCtrlZ = reader.endedAtCtrlZ();
    part->lastOne = part->endedAtCtrlZ || r.end == LogReader::kOpenEnded || part->bytesRead < r.end;
  }

  LogPassContext& pass_;
  const int fd_;
  const std::uint64_t start_;
  const std::uint64_t size_;
  const int threads_;
  ReadSettings reading_;
  const std::size_t bound_;
  int ranges_ = 1;
  std::uint64_t step_ = 1;
  std::vector<PartHandOff<Part>> handOffs_;
  std::atomic<int> nextRange_{0};
};

}  // namespace

int processorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int passThreads(const ReadSettings& reading, std::uint64_t start, std::uint64_t size) {
  if (reading.threads == 1 || size <= start) return 0;
  const std::uint64_t ranges = (size - start) / leastRangeBytes(reading);
  if (ranges == 0) return 0;
  const int wanted = reading.threads > 1 ? reading.threads : std::min(processorsToUse(), kMostPassThreads);
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(wanted, 1)), ranges));
}

bool runSpreadPass(LogPassContext& pass, int fd, std::uint64_t start, int threads, const ReadSettings& reading,
                   LogPassResult& result) {
  struct stat st {};
  if (threads < 1 || !pass.options.quiet || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A storing run reads only up to its limit (its readers stop there too).
  const std::uint64_t size = std::min(static_cast<std::uint64_t>(st.st_size), reading.readLimit);
  if (size <= start) return false;
  SpreadPass spread(pass, fd, start, size, threads, reading);
  return spread.run(result);
}

}  // namespace ts
