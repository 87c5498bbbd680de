#include "store/history_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ts {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEchoCountsOffset = 1 + TagString::kCapacity;     // 33
constexpr std::size_t kNodeCountsOffset = 1 + NodeAddress::kCapacity;   // 25
static_assert(kEchoCountsOffset + 2 * MonthColumns == EchoRecordSize);
static_assert(kNodeCountsOffset + 4 * MonthColumns == NodeRecordSize);
static_assert(historyFileSize(EchoHistory) == 47318 && historyFileSize(UplinkHistory) == 3234 &&
              historyFileSize(DownlinkHistory) == 4774 && historyFileSize(AkaHistory) == 1694);

constexpr std::array<std::string_view, 4> kLoadLines = {"read echomail data - pls wait", "read uplink data - pls wait",
                                                        "read downlink data - pls wait", "read aka data - pls wait"};
constexpr std::array<std::string_view, 4> kSaveLines = {"write echomail data - pls wait", "write uplink data - pls wait",
                                                        "write downlink data - pls wait", "write aka data - pls wait"};

// Keys are stored raw: the length byte as it is and every character slot,
// also those past the length, so that an unchanged slot is written back as
// it was read.
template <std::size_t Capacity>
void putKey(std::uint8_t* out, const ShortString<Capacity>& key) {
  out[0] = key.length;
  std::memcpy(out + 1, key.chars.data(), Capacity);
}
template <std::size_t Capacity>
void getKey(const std::uint8_t* in, ShortString<Capacity>& key) {
  key.length = in[0];
  std::memcpy(key.chars.data(), in + 1, Capacity);
}

void putU16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t getU16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }
void putI32(std::uint8_t* out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(v >> (8 * b));
}
std::int32_t getI32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = (v << 8) | in[b];
  return static_cast<std::int32_t>(v);
}

void encodeRecord(const EchoTable& table, int slot, std::uint8_t* out) {
  putKey(out, table.tags[slot]);
  for (int c = 1; c <= MonthColumns; ++c) putU16(out + kEchoCountsOffset + 2 * (c - 1), table.counts[slot][c]);
}
void decodeRecord(EchoTable& table, int slot, const std::uint8_t* in) {
  getKey(in, table.tags[slot]);
  for (int c = 1; c <= MonthColumns; ++c) {
    table.counts[slot][c] = getU16(in + kEchoCountsOffset + 2 * (c - 1));
    table.totals[c] = wrappingAdd(table.totals[c], table.counts[slot][c]);
  }
}

template <int Slots, NodeKind Kind>
void encodeRecord(const NodeTable<Slots, Kind>& table, int slot, std::uint8_t* out) {
  putKey(out, table.addresses[slot]);
  for (int c = 1; c <= MonthColumns; ++c) putI32(out + kNodeCountsOffset + 4 * (c - 1), table.bytes[slot][c]);
}
template <int Slots, NodeKind Kind>
void decodeRecord(NodeTable<Slots, Kind>& table, int slot, const std::uint8_t* in) {
  getKey(in, table.addresses[slot]);
  for (int c = 1; c <= MonthColumns; ++c) {
    table.bytes[slot][c] = getI32(in + kNodeCountsOffset + 4 * (c - 1));
    table.totals[c] = wrappingAdd(table.totals[c], table.bytes[slot][c]);
  }
}

// Echo record n of a fresh file: "TAGLINE", n right-aligned in 3, blanks to 32.
void defaultEchoRecord(int n, std::uint8_t* out) {
  std::string number = std::to_string(n);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  std::string tag = std::string(FreeTagPrefix) + number;
  tag.resize(TagString::kCapacity, ' ');
  std::fill(out, out + EchoRecordSize, std::uint8_t{0});
  putKey(out, TagString(tag));
}
void defaultNodeRecord(std::uint8_t* out) {
  std::fill(out, out + NodeRecordSize, std::uint8_t{0});
  putKey(out, NodeAddress(FreeNodeAddress));
}

std::string directoryOf(const std::string& workDir) { return workDir.empty() ? std::string(".") : workDir; }

// Best effort: makes the renames in a directory durable. Some file systems
// cannot flush a directory; the renames have taken effect either way.
void flushDirectory(FileOps& ops, const std::string& workDir) {
  const int fd = ops.open(directoryOf(workDir), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  ops.fsync(fd);
  ops.close(fd);
}

// Writes all bytes, going on after a short write.
int writeAll(FileOps& ops, int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

constexpr int kEndedEarly = 1;

// Reads exactly size bytes at offset; kEndedEarly when the file ends before.
int readAll(FileOps& ops, int fd, std::uint8_t* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long n = ops.pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return kEndedEarly;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string readFailure(const std::string& path, int r) {
  return "cannot read " + path + ": " + (r == kEndedEarly ? std::string("it ended early") : errorText(r));
}

// Checks that an open history file is a regular file of its size.
std::optional<std::string> checkShape(FileOps& ops, int fd, const std::string& path, int index, struct stat& st) {
  if (const int r = ops.fstat(fd, st); r < 0) return "cannot read " + path + ": " + errorText(r);
  if (S_ISDIR(st.st_mode)) return path + " is a directory";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const std::size_t expected = historyFileSize(index);
  if (static_cast<std::uintmax_t>(st.st_size) != expected) {
    return path + " has " + std::to_string(st.st_size) + " bytes, expected " + std::to_string(expected);
  }
  return std::nullopt;
}

// A new file beside path, created exclusively so that no other file is
// overwritten; its name is returned in tempPath.
int createBeside(FileOps& ops, const std::string& path, mode_t mode, std::string& tempPath) {
  const std::string base = path + ".new-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = base + std::to_string(attempt);
    const int fd = ops.open(tempPath, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd != -EEXIST) return fd;
  }
  return -EEXIST;
}

// Writes bytes completely into a new file beside path and flushes it. On
// success tempPath names the file; on failure nothing is left behind and the
// message names the file and the reason.
std::optional<std::string> writeNewFile(FileOps& ops, const std::string& path, const Bytes& bytes,
                                        const struct stat* keepOwnerAndMode, std::string& tempPath,
                                        const std::optional<std::time_t>& modified = std::nullopt) {
  const int fd = createBeside(ops, path, 0666, tempPath);
  if (fd < 0) {
    tempPath.clear();
    return "cannot create a new file beside " + path + ": " + errorText(fd);
  }
  // The new file keeps the old one's owner and permissions where that is allowed.
  if (keepOwnerAndMode) {
    ops.fchown(fd, keepOwnerAndMode->st_uid, keepOwnerAndMode->st_gid);
    ops.fchmod(fd, keepOwnerAndMode->st_mode & 07777);
  }
  std::optional<std::string> failure;
  if (const int r = writeAll(ops, fd, bytes); r < 0) {
    failure = "cannot write " + path + ": " + errorText(r);
  } else if (const timespec times[2] = {{0, UTIME_OMIT}, {modified.value_or(0), 0}};
             modified && ::futimens(fd, times) < 0) {
    failure = "cannot date " + path + ": " + errorText(-errno);
  } else if (const int f = ops.fsync(fd); f < 0) {
    failure = "cannot flush " + path + ": " + errorText(f);
  }
  if (const int c = ops.close(fd); c < 0 && !failure) failure = "cannot write " + path + ": " + errorText(c);
  if (failure) {
    ops.unlink(tempPath);
    tempPath.clear();
  }
  return failure;
}

template <typename Table>
void createHistory(const std::string& workDir, RunOptions& options, int index) {
  PosixFileOps ops;
  const std::string path = workPath(workDir, kHistoryFileNames[index]);
  const std::size_t size = kHistoryRecordSizes[index];
  Bytes bytes(historyFileSize(index));
  for (int n = 0; n <= kHistorySlots[index] + 1; ++n) {
    std::uint8_t* record = bytes.data() + static_cast<std::size_t>(n) * size;
    if constexpr (std::is_same_v<Table, EchoTable>) {
      defaultEchoRecord(n, record);
    } else {
      defaultNodeRecord(record);
    }
  }

  // A file that could not be written in place (read-only, a directory, no
  // access) is left as it is: a read-only file is the operator's protection.
  bool writable = true;
  struct stat st {};
  if (ops.stat(path, st) == 0) {
    writable = S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    const int probe = writable ? ops.open(path, O_WRONLY | O_NONBLOCK, 0) : -1;
    if (probe >= 0) ops.close(probe);
    writable = probe >= 0;
  }
  std::string tempPath;
  if (writable && !writeNewFile(ops, path, bytes, nullptr, tempPath)) {
    if (ops.rename(tempPath, path) < 0) {
      ops.unlink(tempPath);
    } else {
      flushDirectory(ops, workDir);
    }
  }

  options.resetHistory = true;
  options.historyPresent[index] = true;
}

template <typename Table>
std::optional<std::string> loadHistory(const std::string& workDir, Table& table, const RunOptions& options,
                                       Console& console, FileOps& ops, int index) {
  table.totals.fill(0);
  const std::string path = workPath(workDir, kHistoryFileNames[index]);
  // Non-blocking, so that a fifo of that name is rejected instead of waited on.
  const int fd = ops.open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return "cannot open " + path + ": " + errorText(fd);
  if (!options.quiet) console.writeLine(kLoadLines[index]);

  Bytes bytes(historyFileSize(index));
  struct stat st {};
  std::optional<std::string> failure = checkShape(ops, fd, path, index, st);
  if (!failure) {
    if (const int r = readAll(ops, fd, bytes.data(), bytes.size(), 0); r != 0) failure = readFailure(path, r);
  }
  ops.close(fd);
  if (failure) return failure;

  const std::size_t size = kHistoryRecordSizes[index];
  for (int i = 1; i <= Table::kSlots; ++i) decodeRecord(table, i, bytes.data() + static_cast<std::size_t>(i) * size);
  table.totals[SessionTotal] = 0;
  return std::nullopt;
}

}  // namespace

std::string workPath(const std::string& workDir, std::string_view name) {
  if (workDir.empty()) return std::string(name);
  std::string path = workDir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

void createEchoHistory(const std::string& workDir, RunOptions& options) {
  createHistory<EchoTable>(workDir, options, EchoHistory);
}
void createUplinkHistory(const std::string& workDir, RunOptions& options) {
  createHistory<UplinkTable>(workDir, options, UplinkHistory);
}
void createDownlinkHistory(const std::string& workDir, RunOptions& options) {
  createHistory<DownlinkTable>(workDir, options, DownlinkHistory);
}
void createAkaHistory(const std::string& workDir, RunOptions& options) {
  createHistory<AkaTable>(workDir, options, AkaHistory);
}

std::optional<std::string> loadEchoHistory(const std::string& workDir, StatisticsTables& tables,
                                           const RunOptions& options, Console& console, FileOps& ops) {
  return loadHistory(workDir, tables.echo, options, console, ops, EchoHistory);
}
std::optional<std::string> loadUplinkHistory(const std::string& workDir, StatisticsTables& tables,
                                             const RunOptions& options, Console& console, FileOps& ops) {
  return loadHistory(workDir, tables.uplink, options, console, ops, UplinkHistory);
}
std::optional<std::string> loadDownlinkHistory(const std::string& workDir, StatisticsTables& tables,
                                               const RunOptions& options, Console& console, FileOps& ops) {
  return loadHistory(workDir, tables.downlink, options, console, ops, DownlinkHistory);
}
std::optional<std::string> loadAkaHistory(const std::string& workDir, StatisticsTables& tables,
                                          const RunOptions& options, Console& console, FileOps& ops) {
  return loadHistory(workDir, tables.aka, options, console, ops, AkaHistory);
}

std::optional<std::string> loadEchoHistory(const std::string& workDir, StatisticsTables& tables,
                                           const RunOptions& options, Console& console) {
  PosixFileOps ops;
  return loadEchoHistory(workDir, tables, options, console, ops);
}
std::optional<std::string> loadUplinkHistory(const std::string& workDir, StatisticsTables& tables,
                                             const RunOptions& options, Console& console) {
  PosixFileOps ops;
  return loadUplinkHistory(workDir, tables, options, console, ops);
}
std::optional<std::string> loadDownlinkHistory(const std::string& workDir, StatisticsTables& tables,
                                               const RunOptions& options, Console& console) {
  PosixFileOps ops;
  return loadDownlinkHistory(workDir, tables, options, console, ops);
}
std::optional<std::string> loadAkaHistory(const std::string& workDir, StatisticsTables& tables,
                                          const RunOptions& options, Console& console) {
  PosixFileOps ops;
  return loadAkaHistory(workDir, tables, options, console, ops);
}

HistorySave::HistorySave(std::string workDir) : workDir_(std::move(workDir)), ops_(posix_) {}
HistorySave::HistorySave(std::string workDir, FileOps& ops) : workDir_(std::move(workDir)), ops_(ops) {}
HistorySave::~HistorySave() { discardPending(); }

void HistorySave::discardPending() {
  for (std::string& temp : pending_) {
    if (!temp.empty()) ops_.unlink(temp);
    temp.clear();
  }
}

template <typename Table>
void HistorySave::save(int index, const Table& table, const RunOptions& options, Console& console, bool* keepLog) {
  const std::string path = workPath(workDir_, kHistoryFileNames[index]);
  const int fd = ops_.open(path, O_RDWR | O_NONBLOCK, 0);
  if (keepLog) *keepLog = fd < 0;
  if (fd < 0 && !failure_) failure_ = "cannot open " + path + " for the save: " + errorText(fd);
  if (!options.quiet) console.writeLine(kSaveLines[index]);
  if (fd < 0) return;
  if (failure_) {  // an earlier save failed: nothing will be put in place
    ops_.close(fd);
    return;
  }

  // The new file: the old padding records, then every slot.
  const std::size_t size = kHistoryRecordSizes[index];
  const int last = Table::kSlots + 1;
  Bytes bytes(historyFileSize(index));
  struct stat st {};
  failure_ = checkShape(ops_, fd, path, index, st);
  if (!failure_) {
    int r = readAll(ops_, fd, bytes.data(), size, 0);
    if (r == 0) r = readAll(ops_, fd, bytes.data() + last * size, size, static_cast<off_t>(last * size));
    if (r != 0) failure_ = readFailure(path, r);
  }
  ops_.close(fd);
  if (failure_) return;
  for (int i = 1; i <= Table::kSlots; ++i) encodeRecord(table, i, bytes.data() + static_cast<std::size_t>(i) * size);

  if (!pending_[index].empty()) ops_.unlink(pending_[index]);
  failure_ = writeNewFile(ops_, path, bytes, &st, pending_[index], index == EchoHistory ? echoTime_ : std::nullopt);
}

void HistorySave::saveEchoHistory(const StatisticsTables& tables, RunOptions& options, Console& console) {
  save(EchoHistory, tables.echo, options, console, &options.keepLog);
}
void HistorySave::saveUplinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console) {
  save(UplinkHistory, tables.uplink, options, console, nullptr);
}
void HistorySave::saveDownlinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console) {
  save(DownlinkHistory, tables.downlink, options, console, nullptr);
}
void HistorySave::saveAkaHistory(const StatisticsTables& tables, const RunOptions& options, Console& console) {
  save(AkaHistory, tables.aka, options, console, nullptr);
}

// Each new file takes its old file's place in one atomic step, WMLOGHIS.DAT
// first: its time dates the last save for the month rollover, so a crash
// between two steps leaves node files that were not rolled over yet rather
// than node files rolled over twice. Where names can be swapped, the old
// file stays under the new file's name until all are in place, so that a
// failure part-way puts every old file back.
std::optional<std::string> HistorySave::commit() {
  if (failure_) {
    discardPending();
    return failure_;
  }
  enum class Step { Exchanged, Renamed };
  std::vector<std::pair<int, Step>> done;
  bool canExchange = true;
  for (int index = 0; index < 4; ++index) {
    if (pending_[index].empty()) continue;
    const std::string path = workPath(workDir_, kHistoryFileNames[index]);
    int r = -EINVAL;
    if (canExchange) {
      r = ops_.exchange(pending_[index], path);
      if (r == -EINVAL || r == -ENOSYS || r == -ENOTSUP) canExchange = false;
    }
    Step step = Step::Exchanged;
    if (!canExchange) {
      r = ops_.rename(pending_[index], path);
      step = Step::Renamed;
    }
    if (r >= 0) {
      done.emplace_back(index, step);
      continue;
    }

    std::string message = "cannot replace " + path + ": " + errorText(r);
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const std::string donePath = workPath(workDir_, kHistoryFileNames[it->first]);
      if (it->second == Step::Exchanged && ops_.exchange(pending_[it->first], donePath) >= 0) continue;
      if (it->second == Step::Exchanged) {
        // The old file could not be put back: keep it under its new name.
        message += "; " + donePath + " was already replaced, the old one is " + pending_[it->first];
        pending_[it->first].clear();
      } else {
        message += "; " + donePath + " was already replaced";
        pending_[it->first].clear();
      }
    }
    discardPending();
    return message;
  }
  // The swapped names now hold the old files.
  for (const auto& [index, step] : done) {
    if (step == Step::Renamed) pending_[index].clear();
  }
  discardPending();
  if (!done.empty()) flushDirectory(ops_, workDir_);
  return std::nullopt;
}

}  // namespace ts
