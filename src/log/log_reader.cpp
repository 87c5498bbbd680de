#include "log/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ts {

LogReader::LogReader(const ReadSettings& settings)
    : chunkSize_(settings.chunkSize >= 64 ? settings.chunkSize / 64 * 64 : kChunk),
      avx2_(settings.scanner == LineScanner::Fastest && cpuHasAvx2()),
      readAhead_(settings.readAhead),
      // Left uninitialised: a short log touches only what it fills.
      buffers_(new char[(readAhead_ ? kBuffers : 1) * (chunkSize_ + kSlack)]),
      masks_(new BlockMasks[(readAhead_ ? kBuffers : 1) * (chunkSize_ / 64)]),
      stores_(new char[2 * kStoreSize]) {
  limitTo(settings.readLimit, settings.sample);
}

LogReader::~LogReader() {
  stopReading();
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
}

void LogReader::openRange(int fd, std::uint64_t begin, std::uint64_t end, std::string_view previousLine) {
  stopReading();
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = fd;
  ownsFd_ = false;
  rangeEnd_ = std::min(end, limit_);
  fileOffset_ = begin;
  bytesRead_ = begin;
  stopped_ = false;
  fullRead_ = false;
  endedAtCtrlZ_ = false;
  sizeAtEnd_ = 0;
  published_.store(0);
  consumed_.store(0);
  previousLength_ = std::min(previousLine.size(), MaxLogLine);
  std::memcpy(store(0), previousLine.data(), previousLength_);
}

bool LogReader::open(const std::string& path, std::string& error, std::uint64_t startOffset) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = std::strerror(EISDIR);
  } else {
    identifyFile(fd_, identity_);
    fileOffset_ = startOffset;
    bytesRead_ = startOffset;
    // Read on from the offset (the log may also be a pipe: read, not pread).
    if (startOffset != 0 && ::lseek(fd_, static_cast<off_t>(startOffset), SEEK_SET) < 0) {
      error = std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > chunkSize_) {
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // read ahead further; the log is read once
    }
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  return false;
}

void LogReader::stop(std::uint64_t at, bool ctrlZ) {
  stopped_ = true;
  bytesRead_ = at;
  endedAtCtrlZ_ = ctrlZ;
  struct stat st {};
  sizeAtEnd_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : at;
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
}

bool LogReader::fill(std::uint64_t index) {
  if (stopped_ || fd_ < 0) return false;
  char* const data = buffer(index);
  // A log of its own is read on (it may be a pipe); a range of a log opened
  // elsewhere is read at its offsets, up to its end.
  const std::size_t want = fileOffset_ >= rangeEnd_ ? 0
                           : static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize_, rangeEnd_ - fileOffset_));
  ssize_t n = 0;
  if (want > 0) {
    do {
      n = ownsFd_ ? ::read(fd_, data, want) : ::pread(fd_, data, want, static_cast<off_t>(fileOffset_));
    } while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    // The end of the file, or a read that failed: either way only what was
    // read counts as seen.
    stop(fileOffset_, false);
    return false;
  }
  const std::uint64_t chunkOffset = fileOffset_;
  if (sample_) sample_->take(chunkOffset, data, static_cast<std::size_t>(n));
  fileOffset_ += static_cast<std::uint64_t>(n);
  fullRead_ = static_cast<std::size_t>(n) == chunkSize_;
  std::size_t end = static_cast<std::size_t>(n);
  std::memset(data + end, 0, kSlack);  // the block scan reads these; they must not be CRs of a line
  // The scan also tells whether a Ctrl-Z came by; the rare chunk that has
  // one is cut there and scanned again.
  if (scanChunkMasks(data, end, masks(index))) {
    const void* z = std::memchr(data, 0x1A, end);
    end = static_cast<std::size_t>(static_cast<const char*>(z) - data);
    stop(chunkOffset + end, true);
    std::memset(data + end, 0, kSlack);
    scanChunkMasks(data, end, masks(index));
  }
  ends_[ringSlot(index)] = end;
  return true;
}

void LogReader::readAhead(std::uint64_t first) {
  for (std::uint64_t index = first;; ++index) {
    // Wait until the lines are done with the buffer that chunk index reuses.
    for (std::uint64_t given = consumed_.load(std::memory_order_acquire); index - given >= kBuffers;
         given = consumed_.load(std::memory_order_acquire)) {
      if (given == kCancelled) return;
      consumed_.wait(given, std::memory_order_acquire);
    }
    if (consumed_.load(std::memory_order_acquire) == kCancelled) return;
    const bool filled = fill(index);
    published_.store((index + (filled ? 1 : 0)) * 2 + (stopped_ ? 1 : 0), std::memory_order_release);
    published_.notify_one();
    if (stopped_) return;
  }
}

bool LogReader::nextChunk(std::uint64_t index, Chunk& chunk, std::string_view& previous, int carryStore) {
  if (index > 0) {
    const char* const done = buffer(index - 1);
    if (!previous.empty() && previous.data() >= done && previous.data() < done + chunkSize_) {
      char* kept = store(carryStore == 0 ? 1 : 0);
      std::memcpy(kept, previous.data(), previous.size());
      previous = {kept, previous.size()};
    }
  }
  if (!thread_.joinable()) {
    if (!fill(index)) return false;
    if (index == 0 && !stopped_ && fullRead_ && readAhead_) {
      // A log longer than a chunk: read the rest ahead on a thread of its
      // own. Without one, it is read here, a chunk at a time.
      try {
        thread_ = std::thread(&LogReader::readAhead, this, index + 1);
      } catch (const std::system_error&) {
      }
    }
  } else {
    consumed_.store(index, std::memory_order_release);
    consumed_.notify_one();
    std::uint64_t state = published_.load(std::memory_order_acquire);
    while (state / 2 <= index) {
      if (state & 1) return false;
      published_.wait(state, std::memory_order_acquire);
      state = published_.load(std::memory_order_acquire);
    }
  }
  chunk.data = buffer(index);
  chunk.masks = masks(index);
  chunk.end = ends_[ringSlot(index)];
  return true;
}

void LogReader::stopReading() {
  if (!thread_.joinable()) return;
  consumed_.store(kCancelled, std::memory_order_release);
  consumed_.notify_one();
  thread_.join();
}

namespace {

struct RawMasks {
  std::uint64_t crs;    // bit k: a CR at p + k
  std::uint64_t marks;  // bit k: a "d" at p + k with a "t" at p + k + 7
};

#if defined(__x86_64__) || defined(__i386__)
// Also ORs into ctrlZ the bytes of the block that are a Ctrl-Z.
__attribute__((target("avx2"))) inline RawMasks scanAvx2(const char* p, __m256i& ctrlZ) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i d = _mm256_set1_epi8('d');
  const __m256i t = _mm256_set1_epi8('t');
  const __m256i z = _mm256_set1_epi8(0x1A);
  std::uint64_t crs = 0, marks = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    ctrlZ = _mm256_or_si256(ctrlZ, _mm256_cmpeq_epi8(v, z));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 7));
    crs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)))} << (32 * k);
    marks |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(v, d), _mm256_cmpeq_epi8(w, t))))}
             << (32 * k);
  }
  return {crs, marks};
}
#endif

RawMasks scanPortable(const char* p) {
  std::uint64_t crs = 0, marks = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i d = _mm_set1_epi8('d');
  const __m128i t = _mm_set1_epi8('t');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 7));
    crs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))} << (16 * k);
    marks |= std::uint64_t{static_cast<std::uint16_t>(
                 _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, d), _mm_cmpeq_epi8(w, t))))}
             << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    crs |= std::uint64_t{p[k] == '\r'} << k;
    marks |= std::uint64_t{p[k] == 'd' && p[k + 7] == 't'} << k;
  }
#endif
  return {crs, marks};
}

// Keeps the marks that are really " duplicat" and lie wholly in the data.
[[gnu::always_inline]] inline LogReader::BlockMasks finishBlock(const char* base, std::size_t end,
                                                                std::size_t block, RawMasks raw) {
  std::uint64_t crs = raw.crs;
  if (end - block < 64) crs &= (std::uint64_t{1} << (end - block)) - 1;
  std::uint64_t duplicates = 0;
  for (std::uint64_t marks = raw.marks; marks; marks &= marks - 1) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctzll(marks));
    const std::size_t j = block + bit;
    if (j >= 1 && j + 8 <= end && std::memcmp(base + j - 1, DuplicateMark.data(), DuplicateMark.size()) == 0) {
      duplicates |= std::uint64_t{1} << bit;
    }
  }
  return {crs, duplicates};
}

bool scanChunkPortable(const char* base, std::size_t end, LogReader::BlockMasks* out) {
  for (std::size_t block = 0; block < end; block += 64) {
    out[block / 64] = finishBlock(base, end, block, scanPortable(base + block));
  }
  return std::memchr(base, 0x1A, end) != nullptr;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool scanChunkAvx2(const char* base, std::size_t end, LogReader::BlockMasks* out) {
  // Bytes past end that the last block reads are the zeroed slack.
  __m256i ctrlZ = _mm256_setzero_si256();
  for (std::size_t block = 0; block < end; block += 64) {
    out[block / 64] = finishBlock(base, end, block, scanAvx2(base + block, ctrlZ));
  }
  return !_mm256_testz_si256(ctrlZ, ctrlZ);
}
#endif

}  // namespace

bool LogReader::scanChunkMasks(const char* data, std::size_t end, BlockMasks* out) const {
#if defined(__x86_64__) || defined(__i386__)
  if (avx2_) return scanChunkAvx2(data, end, out);
#endif
  return scanChunkPortable(data, end, out);
}

bool LogReader::cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool lastCrIn(FileOps& ops, int fd, std::uint64_t from, std::uint64_t to, std::optional<std::uint64_t>& cr) {
  cr.reset();
  char block[4096];
  for (std::uint64_t at = to; at > from;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, at - from));
    if (readAll(ops, fd, block, n, static_cast<off_t>(at - n)) != 0) return false;
    if (const void* p = ::memrchr(block, '\r', n)) {
      cr = at - n + static_cast<std::uint64_t>(static_cast<const char*>(p) - block);
      return true;
    }
    at -= n;
  }
  return true;
}

bool lineEndedBy(FileOps& ops, int fd, std::uint64_t lowest, std::uint64_t cr, std::string& text,
                 std::uint64_t& begin) {
  std::optional<std::uint64_t> before;
  if (!lastCrIn(ops, fd, lowest, cr, before)) return false;
  begin = before ? *before + 1 : lowest;
  if (before && begin < cr) {
    char first;
    if (readAll(ops, fd, &first, 1, static_cast<off_t>(begin)) != 0) return false;
    if (first == '\n') ++begin;
  }
  text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cr - begin, MaxLogLine)));
  return text.empty() || readAll(ops, fd, text.data(), text.size(), static_cast<off_t>(begin)) == 0;
}

}  // namespace ts
