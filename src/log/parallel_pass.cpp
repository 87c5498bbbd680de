#include "log/parallel_pass.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log/error_report.h"
#include "log/log_reader.h"
#include "log/recognize_line.h"
#include "log/slot_index.h"
#include "store/file_ops.h"

namespace ts {

namespace {

// Per key of one table, the sum of a stretch's bookings, in the order the
// keys first appear. A key that reads as free keeps one entry per booking:
// the slot it finds stays free, so a later key may take it in between.
template <typename Table>
class KeySums {
 public:
  using Key = typename SlotKey<Table>::type;
  struct Sum {
    Key key;
    std::uint32_t amount;  // wraps as the booked counters do
  };

  void clear() {
    sums_.clear();
    if (keys_ != 0) std::fill(index_.begin(), index_.end(), 0);
    keys_ = 0;
  }

  [[gnu::always_inline]] void add(std::string_view text, std::uint32_t amount) {
    const Key key(text);  // cut as the table would store it
    if (Table::isFree(key)) {
      sums_.push_back({key, amount});
      return;
    }
    const std::string_view k = key.view();
    const std::size_t mask = index_.size() - 1;
    std::size_t b = bucket(k);
    for (std::uint32_t e; (e = index_[b]) != 0; b = (b + 1) & mask) {
      Sum& s = sums_[e - 1];
      if (s.key.view() == k) {
        s.amount += amount;
        return;
      }
    }
    sums_.push_back({key, amount});
    index_[b] = static_cast<std::uint32_t>(sums_.size());
    if (2 * ++keys_ > index_.size()) grow();
  }

  const std::vector<Sum>& sums() const { return sums_; }
  // Must come before the first add.
  void reserve(std::size_t keys) {
    sums_.reserve(keys);
    while ((std::size_t{1} << bits_) < 2 * keys) ++bits_;
    index_.assign(std::size_t{1} << bits_, 0);
  }

 private:
  std::size_t bucket(std::string_view k) const {
    return static_cast<std::size_t>(SlotIndex<Table>::hash(k) >> (64 - bits_));
  }
  void grow() {
    ++bits_;
    index_.assign(std::size_t{1} << bits_, 0);
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
      if (Table::isFree(sums_[i].key)) continue;
      std::size_t b = bucket(sums_[i].key.view());
      while (index_[b] != 0) b = (b + 1) & mask;
      index_[b] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<Sum> sums_;
  std::vector<std::uint32_t> index_;  // sums_ position + 1 of a held key; 0: empty
  int bits_ = 10;
  std::size_t keys_ = 0;
};

// A line whose effect depends on what came before it, with its fields.
struct Event {
  enum class Kind : std::uint8_t { Error, Duplicate, StartTime, Packet };
  Kind kind;
  std::array<ShortString<24>, 3> texts;  // every field of these kinds is at most 24 characters
};

// What one stretch of the log comes to.
struct Stretch {
  KeySums<EchoTable> echo;
  KeySums<UplinkTable> uplink;
  KeySums<DownlinkTable> downlink;
  KeySums<AkaTable> aka;
  std::vector<Event> events;
  std::uint64_t bytesRead = 0;
  std::uint64_t sizeAtEnd = 0;
  bool endedAtCtrlZ = false;
  bool lastOne = false;  // the input ended in this stretch
  bool ready = false;

  Stretch() {
    // Room for what a stretch of the usual logs needs, taken here so that
    // the threads do not each set up heaps of their own.
    echo.reserve(512);
    uplink.reserve(64);
    downlink.reserve(64);
    aka.reserve(32);
    events.reserve(256);
  }

  void clear() {
    echo.clear();
    uplink.clear();
    downlink.clear();
    aka.clear();
    events.clear();
    bytesRead = sizeAtEnd = 0;
    endedAtCtrlZ = lastOne = false;
  }
};

// The recognised lines of a stretch, gathered for later.
struct Gathering {
  Stretch& stretch;
  // Quiet and without the error list, the events change nothing that
  // outlasts the pass.
  bool keepEvents;

  void push(Event::Kind kind, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (!keepEvents) return;
    Event& e = stretch.events.emplace_back();
    e.kind = kind;
    e.texts[0].assign(a);
    e.texts[1].assign(b);
    e.texts[2].assign(c);
  }
  void errorLine(const ErrorFields& f) { push(Event::Kind::Error, f.code, f.conference); }
  void duplicateLine(std::string_view count) { push(Event::Kind::Duplicate, count); }
  void startTimeLine(std::string_view stamp) { push(Event::Kind::StartTime, stamp); }
  void fromLine(const FromFields& f) {
    // A packet followed by another before any line that looks at it is
    // wholly replaced by it.
    if (!stretch.events.empty() && stretch.events.back().kind == Event::Kind::Packet) stretch.events.pop_back();
    push(Event::Kind::Packet, f.packetName, f.sender, f.recipient);
    stretch.uplink.add(f.sender, static_cast<std::uint32_t>(f.packetSize));
    stretch.aka.add(f.recipient, static_cast<std::uint32_t>(f.packetSize));
  }
  [[gnu::always_inline]] void confLine(const ConfFields& f) { stretch.echo.add(f.tag, f.tossed()); }
  void downlinkLine(const DownlinkFields& f) {
    stretch.downlink.add(f.destination, static_cast<std::uint32_t>(f.packetSize));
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

// The books of a stretch, in the order the lines had them.
void bookStretch(LogPassContext& pass, const Stretch& s) {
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

// Where stretches begin: at the line start after the first CR at or after
// from, when that CR comes before any Ctrl-Z and the line after it starts
// before size.
bool nextLineStart(int fd, std::uint64_t from, std::uint64_t size, std::uint64_t& cr, std::uint64_t& begin) {
  char block[4096];
  for (std::uint64_t at = from; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size - at));
    if (!readAt(fd, block, n, at)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (block[i] == 0x1A) return false;
      if (block[i] != '\r') continue;
      cr = at + i;
      if (cr + 1 >= size) return false;
      char next;
      if (i + 1 < n) {
        next = block[i + 1];
      } else if (!readAt(fd, &next, 1, cr + 1)) {
        return false;
      }
      begin = cr + 1 + (next == '\n' ? 1 : 0);
      return begin < size;
    }
    at += n;
  }
  return false;
}

// The first MaxLogLine characters of the line that the CR at cr ends; the
// line starts at lowest at the earliest, which is a line start.
bool lineBefore(int fd, std::uint64_t lowest, std::uint64_t cr, std::string& line) {
  char block[4096];
  std::uint64_t start = lowest;
  bool afterCr = false;
  for (std::uint64_t at = cr; at > lowest;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, at - lowest));
    if (!readAt(fd, block, n, at - n)) return false;
    if (const void* p = ::memrchr(block, '\r', n)) {
      start = at - n + static_cast<std::uint64_t>(static_cast<const char*>(p) - block) + 1;
      afterCr = true;
      break;
    }
    at -= n;
  }
  line.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cr - start, MaxLogLine + 1)));
  if (!line.empty() && !readAt(fd, line.data(), line.size(), start)) return false;
  if (afterCr && !line.empty() && line[0] == '\n') line.erase(0, 1);
  if (line.size() > MaxLogLine) line.resize(MaxLogLine);
  return true;
}

int processorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::uint64_t stretchBytes(const ReadSettings& reading) {
  return reading.stretchBytes != 0 ? reading.stretchBytes : kStretchBytes;
}

}  // namespace

int passThreads(const ReadSettings& reading, std::uint64_t start, std::uint64_t size) {
  if (reading.threads == 1 || size <= start || (size - start) / 4 < stretchBytes(reading)) return 0;
  const int threads = reading.threads > 1 ? reading.threads : std::min(processorsToUse(), kMostPassThreads);
  return threads >= 2 ? threads : 0;
}

bool runSpreadPass(LogPassContext& pass, int fd, std::uint64_t start, int threads, const ReadSettings& reading,
                   LogPassResult& result) {
  struct stat st {};
  if (threads < 2 || !pass.options.quiet || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A storing run reads only up to its limit (its readers stop there too).
  const std::uint64_t size = std::min(static_cast<std::uint64_t>(st.st_size), reading.readLimit);

  // Stretch i holds the lines from begins[i] to begins[i + 1]; the last
  // one reads on to the end of the input. crs[i] ends the line before.
  std::vector<std::uint64_t> begins{start}, crs{start};
  const std::uint64_t stretch = stretchBytes(reading);
  for (std::uint64_t cr = 0, begin = 0; nextLineStart(fd, begins.back() + stretch - 1, size, cr, begin);) {
    begins.push_back(begin);
    crs.push_back(cr);
  }
  const std::size_t count = begins.size();
  if (count < 2) return false;

  const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), count));
  const std::size_t ring = static_cast<std::size_t>(workers) + 2;
  std::vector<Stretch> stretches(ring);
  ReadSettings piece = reading;
  piece.readAhead = false;
  if (piece.chunkSize == 0) piece.chunkSize = 32 * 1024;
  std::vector<std::unique_ptr<LogReader>> readers;
  for (int w = 0; w < workers; ++w) readers.push_back(std::make_unique<LogReader>(piece));

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, booked = 0;
  bool stop = false;

  const auto gather = [&](LogReader& reader, std::size_t i, Stretch& s) {
    s.clear();
    std::string previous;
    if (i > 0 && !lineBefore(fd, begins[i - 1], crs[i], previous)) {
      // Unreadable: the input ends where this stretch begins.
      s.bytesRead = begins[i];
      s.sizeAtEnd = size;
      s.lastOne = true;
      return;
    }
    const std::uint64_t end = i + 1 < count ? begins[i + 1] : LogReader::kOpenEnded;
    reader.openRange(fd, begins[i], end, previous);
    Gathering gathering{s, pass.options.searchErrors};
    reader.readLines([&gathering](std::string_view line, std::string_view before, int duplicateColumn)
                         __attribute__((always_inline)) { recognizeLine(gathering, line, before, duplicateColumn); });
    s.bytesRead = reader.bytesRead();
    s.sizeAtEnd = reader.sizeAtEnd();
    s.endedAtCtrlZ = reader.endedAtCtrlZ();
    s.lastOne = s.endedAtCtrlZ || end == LogReader::kOpenEnded || s.bytesRead < end;
  };
  const auto work = [&](int w) {
    std::unique_lock lock(mutex);
    while (!stop && next < count) {
      const std::size_t i = next++;
      changed.wait(lock, [&] { return stop || i < booked + ring; });
      if (stop) break;
      Stretch& s = stretches[i % ring];
      lock.unlock();
      gather(*readers[static_cast<std::size_t>(w)], i, s);
      lock.lock();
      s.ready = true;
      changed.notify_all();
    }
  };
  const auto finish = [&](std::vector<std::thread>& running) {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : running) t.join();
  };

  std::vector<std::thread> running;
  try {
    for (int w = 0; w < workers; ++w) running.emplace_back(work, w);
  } catch (const std::system_error&) {
    finish(running);
    return false;
  }

  for (std::size_t i = 0; i < count; ++i) {
    Stretch& s = stretches[i % ring];
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return s.ready; });
    }
    bookStretch(pass, s);
    result.bytesRead = s.bytesRead;
    result.sizeAtEnd = s.sizeAtEnd;
    result.endedAtCtrlZ = s.endedAtCtrlZ;
    const bool last = s.lastOne;
    {
      std::lock_guard lock(mutex);
      s.ready = false;
      booked = i + 1;
    }
    changed.notify_all();
    if (last) break;
  }
  finish(running);
  return true;
}

}  // namespace ts
