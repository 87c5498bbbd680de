// Reads the log line by line: CR ends a line, an LF right after it is
// skipped, a lone LF is part of the line, Ctrl-Z or the end of the file ends
// the input, and only the first 255 characters of a line are kept. Memory
// does not grow with the log.
//
// The file is read in chunks into a ring of a few fixed buffers. Each chunk
// is scanned in blocks of 64 bytes for CRs and for the mark " duplicat", the
// one text searched anywhere in every line, so each byte is looked at once
// on the way. When the log is longer than one chunk, a reader thread reads
// and scans the next chunks while the lines of this one are handled; it
// only ever works ahead on buffers the lines are done with, and every
// effect of the pass stays on the calling thread, in the order of the lines.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "log/log_pass.h"
#include "log/log_text.h"
#include "store/file_ops.h"

namespace ts {

class LogReader {
 public:
  static constexpr std::size_t kChunk = 256 * 1024;
  static constexpr int kBuffers = 4;
  // Bytes past the data that the block scan may read (and ignores).
  static constexpr std::size_t kSlack = 128;

  explicit LogReader(const ReadSettings& settings = {});
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens the log for reading from the byte at startOffset on; on failure
  // gives the reason.
  bool open(const std::string& path, std::string& error, std::uint64_t startOffset = 0);
  // Reading begins at offset instead of 0 (a head counted before, found
  // once the file is open); call it before readLines. The positions
  // reported stay offsets in the file.
  void startAt(std::uint64_t offset) {
    if (fd_ >= 0 && offset > 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
      fileOffset_ = offset;
      bytesRead_ = offset;
    }
  }
  // No byte at or beyond offset end is read; each piece read is given to
  // the sample (may be null). Call it before readLines.
  void limitTo(std::uint64_t end, HeadSample* sample) {
    limit_ = end;
    rangeEnd_ = std::min(rangeEnd_, end);
    sample_ = sample;
  }
  int descriptor() const { return fd_; }
  // Where reading begins: 0 or the offset given to open or startAt.
  std::uint64_t startOffset() const { return bytesRead_; }

  // Reads, from the descriptor of a log opened elsewhere (kept open), only
  // the bytes from begin up to end (no end: kOpenEnded), as if they were the
  // whole log; begin is a line start, end the start of the line after the
  // last one wanted. The first line's previous line is the one given (at
  // most MaxLogLine characters). A reader can be pointed at one range after
  // another.
  static constexpr std::uint64_t kOpenEnded = ~std::uint64_t{0};
  void openRange(int fd, std::uint64_t begin, std::uint64_t end, std::string_view previousLine);

  // Calls onLine(line, previousLine, duplicateColumn) for every line, in
  // order; duplicateColumn is the column of the line's first " duplicat",
  // 0 when there is none. The views are valid during the call only.
  template <typename OnLine>
  void readLines(OnLine&& onLine);

  // Where reading stopped: the file offset up to which the bytes were
  // consumed (a Ctrl-Z or the end of the file as seen), whether a Ctrl-Z
  // ended it, and the file's size then.
  std::uint64_t bytesRead() const { return bytesRead_; }
  bool endedAtCtrlZ() const { return endedAtCtrlZ_; }
  std::uint64_t sizeAtEnd() const { return sizeAtEnd_; }
  const FileIdentity& identity() const { return identity_; }
  // Whether this processor runs the AVX2 scanner.
  static bool cpuHasAvx2();

 public:
  struct BlockMasks {
    std::uint64_t crs;         // bit k: a CR at block + k
    std::uint64_t duplicates;  // bit k: " duplicat" starts at block + k - 1
  };

 private:
  static constexpr std::size_t kStoreSize = MaxLogLine + kSlack;
  // published_: chunks ready times 2, plus 1 once reading has ended.
  static constexpr std::uint64_t kCancelled = ~std::uint64_t{0};

  struct Chunk {
    const char* data = nullptr;
    const BlockMasks* masks = nullptr;
    std::size_t end = 0;  // data bytes, up to a Ctrl-Z
  };

  // Consumer side. Hands out chunk `index`, false when the input ended
  // before it. A previous line that lives in the buffer given back is moved
  // into the store that carry does not use.
  bool nextChunk(std::uint64_t index, Chunk& chunk, std::string_view& previous, int carryStore);
  // Lets the reader thread finish and joins it.
  void stopReading();

  // Reader side (the calling thread until the reader thread starts).
  // Reads and scans chunk `index` into its buffer; false when the input
  // had ended before it.
  bool fill(std::uint64_t index);
  void readAhead(std::uint64_t first);
  // Fills the masks of data[0, end) (its slack zeroed); true when a Ctrl-Z
  // lies in it.
  bool scanChunkMasks(const char* data, std::size_t end, BlockMasks* masks) const;
  void stop(std::uint64_t at, bool ctrlZ);

  // Without reading ahead one buffer of the ring is enough.
  std::size_t ringSlot(std::uint64_t index) const { return readAhead_ ? index % kBuffers : 0; }
  char* buffer(std::uint64_t index) { return buffers_.get() + ringSlot(index) * (chunkSize_ + kSlack); }
  BlockMasks* masks(std::uint64_t index) { return masks_.get() + ringSlot(index) * (chunkSize_ / 64); }
  char* store(int index) { return stores_.get() + index * kStoreSize; }

  // The bits of a 64-bit mask from bit k on (all of them for k <= 0).
  static std::uint64_t bitsFrom(std::ptrdiff_t k) {
    if (k <= 0) return ~std::uint64_t{0};
    if (k >= 64) return 0;
    return ~std::uint64_t{0} << k;
  }

  std::size_t chunkSize_;
  bool avx2_;
  bool readAhead_;
  std::unique_ptr<char[]> buffers_;      // kBuffers of chunkSize_ + kSlack
  std::unique_ptr<BlockMasks[]> masks_;  // per 64-byte block of each buffer
  std::unique_ptr<char[]> stores_;       // two lines that outlive their buffer
  std::size_t ends_[kBuffers] = {};

  // Reader side: only the reader thread touches these while it runs.
  int fd_ = -1;
  bool ownsFd_ = true;                         // false for a range of a log opened elsewhere
  std::uint64_t rangeEnd_ = kOpenEnded;        // reading stops here
  std::uint64_t limit_ = kOpenEnded;           // and never reads past this
  HeadSample* sample_ = nullptr;               // given every piece read
  std::size_t previousLength_ = 0;             // of the first line's previous line, in store 0
  std::uint64_t fileOffset_ = 0;  // where the next read starts
  bool stopped_ = false;          // no more reads: end of file or Ctrl-Z seen
  bool fullRead_ = false;         // the last read filled its chunk
  std::uint64_t bytesRead_ = 0;
  bool endedAtCtrlZ_ = false;
  std::uint64_t sizeAtEnd_ = 0;

  std::thread thread_;
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> consumed_{0};  // chunks given back; kCancelled stops the thread
  FileIdentity identity_;
};

template <typename OnLine>
void LogReader::readLines(OnLine&& onLine) {
  std::string_view previous(store(0), previousLength_);
  bool skipLf = false;    // the last chunk ended right after a CR
  int carryStore = -1;    // store of a line that crosses chunks
  std::size_t carried = 0;
  Chunk chunk;
  for (std::uint64_t index = 0; nextChunk(index, chunk, previous, carryStore); ++index) {
    const char* const base = chunk.data;
    const std::size_t end = chunk.end;
    const BlockMasks* const blockMasks = chunk.masks;
    std::size_t lineStart = 0;
    if (skipLf) {
      skipLf = false;
      if (end > 0 && base[0] == '\n') lineStart = 1;
    }
    if (carryStore >= 0) {
      const void* cr = std::memchr(base + lineStart, '\r', end - lineStart);
      const std::size_t length =
          cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - (base + lineStart)) : end - lineStart;
      const std::size_t take = std::min(length, MaxLogLine - carried);
      std::memcpy(store(carryStore) + carried, base + lineStart, take);
      carried += take;
      if (!cr) continue;
      const std::string_view line(store(carryStore), carried);
      onLine(line, previous, findDuplicateColumn(line));
      previous = line;
      carryStore = -1;
      carried = 0;
      lineStart += length + 1;
      if (lineStart >= end) {
        skipLf = true;
        continue;
      }
      if (base[lineStart] == '\n') ++lineStart;
    }

    std::size_t firstDuplicate = SIZE_MAX;  // in the current line: where the "d" of the mark is
    const auto ptrdiff = [](std::size_t a, std::size_t b) {
      return static_cast<std::ptrdiff_t>(a) - static_cast<std::ptrdiff_t>(b);
    };
    for (std::size_t block = lineStart & ~std::size_t{63}; block < end; block += 64) {
      const BlockMasks masks = blockMasks[block / 64];
      std::uint64_t crs = masks.crs & bitsFrom(ptrdiff(lineStart, block));
      while (crs) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(crs));
        const std::size_t crAt = block + bit;
        if (firstDuplicate == SIZE_MAX && masks.duplicates) {
          const std::uint64_t inLine = masks.duplicates & bitsFrom(ptrdiff(lineStart + 1, block)) &
                                       ((std::uint64_t{1} << bit) - 1);
          if (inLine) firstDuplicate = block + static_cast<std::size_t>(__builtin_ctzll(inLine));
        }
        int duplicateColumn = 0;
        if (firstDuplicate != SIZE_MAX && firstDuplicate - lineStart <= MaxLogLine - 8) {
          duplicateColumn = static_cast<int>(firstDuplicate - lineStart);
        }
        const std::string_view line(base + lineStart, std::min(crAt - lineStart, MaxLogLine));
        onLine(line, previous, duplicateColumn);
        previous = line;
        firstDuplicate = SIZE_MAX;
        lineStart = crAt + 1;
        if (lineStart < end) {
          if (base[lineStart] == '\n') ++lineStart;
        } else {
          skipLf = true;
        }
        crs &= crs - 1;  // the next CR lies at or after lineStart: an LF is no CR
      }
      // The current line goes on past this block.
      if (firstDuplicate == SIZE_MAX && masks.duplicates) {
        const std::uint64_t inLine = masks.duplicates & bitsFrom(ptrdiff(lineStart + 1, block));
        if (inLine) firstDuplicate = block + static_cast<std::size_t>(__builtin_ctzll(inLine));
      }
    }
    if (lineStart < end) {
      // A line without its CR yet: keep its first characters for the next chunk.
      carryStore = (!previous.empty() && previous.data() == store(0)) ? 1 : 0;
      carried = std::min(end - lineStart, MaxLogLine);
      std::memcpy(store(carryStore), base + lineStart, carried);
    }
  }
  stopReading();
  if (carryStore >= 0) {
    // The last line, ended by the end of the input instead of a CR.
    const std::string_view line(store(carryStore), carried);
    onLine(line, previous, findDuplicateColumn(line));
  }
}

// Backward reads of a log by the reader's line rules, for the ends of
// ranges and of the whole lines. False when a read fails.
//
// The offset of the last CR in [from, to), nullopt when there is none.
bool lastCrIn(FileOps& ops, int fd, std::uint64_t from, std::uint64_t to, std::optional<std::uint64_t>& cr);
// The line that the CR at cr ends: where it begins (after the CR before
// it and an LF right after that CR; at lowest, a line start, at the
// earliest) and its text, its first MaxLogLine characters.
bool lineEndedBy(FileOps& ops, int fd, std::uint64_t lowest, std::uint64_t cr, std::string& text,
                 std::uint64_t& begin);

}  // namespace ts
