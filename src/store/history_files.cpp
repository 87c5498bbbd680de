#include "store/history_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "store/record_trust.h"

namespace ts {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEchoCountsOffset = 1 + TagString::kCapacity;     // 33
constexpr std::size_t kNodeCountsOffset = 1 + NodeAddress::kCapacity;   // 25
static_assert(kEchoCountsOffset + 2 * MonthColumns == EchoRecordSize);
static_assert(kNodeCountsOffset + 4 * MonthColumns == NodeRecordSize);
static_assert(historyFileSize(EchoHistory) == 47318 && historyFileSize(UplinkHistory) == 3234 &&
              historyFileSize(DownlinkHistory) == 4774 && historyFileSize(AkaHistory) == 1694);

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

// Calls f with the table of a history file.
template <typename Tables, typename F>
decltype(auto) withTable(Tables& tables, HistoryIndex index, F&& f) {
  switch (index) {
    case EchoHistory:
      return f(tables.echo);
    case UplinkHistory:
      return f(tables.uplink);
    case DownlinkHistory:
      return f(tables.downlink);
    case AkaHistory:
      break;
  }
  return f(tables.aka);
}

bool hasWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

std::string readFailure(const std::string& path, int r) {
  return "cannot read " + path + ": " + (r == -ENODATA ? std::string("it ended early") : errorText(r));
}

// Checks that an open history file is a regular file of its size.
std::optional<std::string> checkShape(FileOps& ops, int fd, const std::string& path, const HistoryFile& file,
                                      struct stat& st) {
  if (const int r = ops.fstat(fd, st); r < 0) return "cannot read " + path + ": " + errorText(r);
  if (S_ISDIR(st.st_mode)) return path + " is a directory";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const std::size_t expected = file.fileSize();
  if (static_cast<std::uintmax_t>(st.st_size) != expected) {
    return path + " has " + std::to_string(st.st_size) + " bytes, expected " + std::to_string(expected);
  }
  return std::nullopt;
}

// Writes bytes completely into the new file beside the target of path (a
// link's target: the link stays) and flushes it. A replaced file's owner,
// group and mode are kept as far as allowed (a user who may not give the
// file its owner keeps at least the group); a new file gets 0666 less the
// umask. On failure nothing is left behind and the message names the file.
std::optional<std::string> writeNewFile(FileOps& ops, const std::string& path, const Bytes& bytes,
                                        const struct stat* keepOwnerAndMode, std::optional<NewFile>& out,
                                        const std::time_t* modified = nullptr) {
  NewFile file;
  file.target = followLinks(ops, path);
  file.temp = file.target + std::string(NewFileSuffix);
  ops.unlink(file.temp);
  const int fd = ops.open(file.temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return "cannot create a new file beside " + path + ": " + errorText(fd);
  if (keepOwnerAndMode) {
    if (ops.fchown(fd, keepOwnerAndMode->st_uid, keepOwnerAndMode->st_gid) < 0) {
      ops.fchown(fd, static_cast<uid_t>(-1), keepOwnerAndMode->st_gid);
    }
    ops.fchmod(fd, keepOwnerAndMode->st_mode & 07777);
  }
  std::optional<std::string> failure;
  int r = writeAll(ops, fd, bytes.data(), bytes.size());
  if (r < 0) failure = "cannot write " + path + ": " + errorText(r);
  if (!failure && modified) {
    // Dated before the flush, so that one flush keeps the bytes and the date.
    const struct timespec times[2] = {{*modified, 0}, {*modified, 0}};
    if ((r = ops.futimens(fd, times)) < 0) failure = "cannot date " + path + ": " + errorText(r);
  }
  if (!failure && (r = ops.fsync(fd)) < 0) failure = "cannot flush " + path + ": " + errorText(r);
  if (const int c = ops.close(fd); c < 0 && !failure) failure = "cannot write " + path + ": " + errorText(c);
  if (failure) {
    ops.unlink(file.temp);
    return failure;
  }
  file.size = bytes.size();
  file.checksum = checksum(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  out = std::move(file);
  return std::nullopt;
}

Bytes freshImage(const HistoryFile& file) {
  Bytes bytes(file.fileSize());
  for (int n = 0; n <= file.slots + 1; ++n) {
    std::uint8_t* record = bytes.data() + static_cast<std::size_t>(n) * file.recordSize;
    if (file.index == EchoHistory) {
      defaultEchoRecord(n, record);
    } else {
      defaultNodeRecord(record);
    }
  }
  return bytes;
}

void discard(FileOps& ops, std::array<std::optional<NewFile>, 4>& pending) {
  for (auto& file : pending) {
    if (file) ops.unlink(file->temp);
    file.reset();
  }
}

}  // namespace

std::string workPath(const std::string& workDir, std::string_view name) {
  if (workDir.empty()) return std::string(name);
  std::string path = workDir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool historyFileUsable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && hasWriteBit(st.st_mode);
  ::close(fd);
  return ok;
}

std::optional<std::string> recoverHistory(const std::string& workDir, FileOps& ops, std::vector<std::string>* notes) {
  // Before anything is followed, read or changed: what others may have put here.
  const std::string unchanged = "; nothing was changed";
  if (auto problem = trust::recordsProblem(ops, workDir)) return *problem + unchanged;
  for (const HistoryFile& file : kHistoryFiles) {
    if (auto problem = trust::linkProblem(ops, workPath(workDir, file.name))) return *problem + unchanged;
  }
  std::vector<std::string> strays;
  for (const HistoryFile& file : kHistoryFiles) strays.push_back(newFileFor(ops, workPath(workDir, file.name)));
  strays.push_back(workPath(workDir, ArchivePayloadName));
  return recoverCommit(workDir, ops, strays, notes);
}

std::optional<std::string> createHistoryFiles(const std::string& workDir, const std::array<bool, 4>& which,
                                              RunOptions& options, FileOps& ops) {
  std::array<std::optional<NewFile>, 4> pending;
  for (const HistoryFile& file : kHistoryFiles) {
    if (!which[file.index]) continue;
    const std::string path = workPath(workDir, file.name);
    struct stat st {};
    const bool exists = ops.stat(path, st) == 0;
    std::optional<std::string> failure;
    if (exists && !S_ISREG(st.st_mode)) {
      failure = "cannot create " + path + ": it is not a regular file";
    } else if (exists && !hasWriteBit(st.st_mode)) {
      failure = "cannot create " + path + ": it is read-only";
    } else if (exists) {
      const int probe = ops.open(path, O_WRONLY | O_NONBLOCK, 0);
      if (probe < 0) failure = "cannot create " + path + ": " + errorText(probe);
      if (probe >= 0) ops.close(probe);
    }
    if (!failure) failure = writeNewFile(ops, path, freshImage(file), exists ? &st : nullptr, pending[file.index]);
    if (failure) {
      discard(ops, pending);
      return failure;
    }
  }
  std::vector<NewFile> files;
  for (auto& file : pending) {
    if (file) files.push_back(*file);
  }
  if (auto failure = commitChanges(workDir, ops, files, std::nullopt)) return failure;
  options.resetHistory = true;
  for (int i = 0; i < 4; ++i) {
    if (which[i]) options.historyPresent[i] = true;
  }
  return std::nullopt;
}

std::optional<std::string> createHistoryFiles(const std::string& workDir, const std::array<bool, 4>& which,
                                              RunOptions& options) {
  PosixFileOps ops;
  return createHistoryFiles(workDir, which, options, ops);
}

std::optional<std::string> loadHistory(const HistoryFile& file, const std::string& workDir, StatisticsTables& tables,
                                       const RunOptions& options, Console& console, FileOps& ops) {
  return withTable(tables, file.index, [&](auto& table) -> std::optional<std::string> {
    table.totals.fill(0);
    const std::string path = workPath(workDir, file.name);
    // Non-blocking, so that a fifo of that name is rejected instead of waited on.
    const int fd = ops.open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return "cannot open " + path + ": " + errorText(fd);
    if (!options.quiet) console.writeLine(file.loadLine);

    Bytes bytes(file.fileSize());
    struct stat st {};
    std::optional<std::string> failure = checkShape(ops, fd, path, file, st);
    if (!failure) {
      if (const int r = readAll(ops, fd, bytes.data(), bytes.size(), 0); r != 0) failure = readFailure(path, r);
    }
    ops.close(fd);
    if (failure) return failure;

    for (int i = 1; i <= file.slots; ++i) decodeRecord(table, i, bytes.data() + static_cast<std::size_t>(i) * file.recordSize);
    table.totals[SessionTotal] = 0;
    return std::nullopt;
  });
}

std::optional<std::string> loadHistory(const HistoryFile& file, const std::string& workDir, StatisticsTables& tables,
                                       const RunOptions& options, Console& console) {
  PosixFileOps ops;
  return loadHistory(file, workDir, tables, options, console, ops);
}

HistorySave::HistorySave(std::string workDir) : workDir_(std::move(workDir)), ops_(posix_) {}
HistorySave::HistorySave(std::string workDir, FileOps& ops) : workDir_(std::move(workDir)), ops_(ops) {}
HistorySave::~HistorySave() { discardPending(); }

void HistorySave::discardPending() { discard(ops_, pending_); }

void HistorySave::save(const HistoryFile& file, const StatisticsTables& tables, RunOptions& options,
                       Console& console) {
  const std::string path = workPath(workDir_, file.name);
  const int fd = ops_.open(path, O_RDWR | O_NONBLOCK, 0);
  if (file.index == EchoHistory) options.keepLog = fd < 0;
  if (fd < 0 && !failure_) failure_ = "cannot open " + path + " for the save: " + errorText(fd);
  if (!options.quiet) console.writeLine(file.saveLine);
  if (fd < 0) return;
  if (failure_) {  // an earlier save failed: nothing will be put in place
    ops_.close(fd);
    return;
  }

  // The new file: the old padding records, then every slot.
  const std::size_t size = file.recordSize;
  const int last = file.slots + 1;
  Bytes bytes(file.fileSize());
  struct stat st {};
  failure_ = checkShape(ops_, fd, path, file, st);
  if (!failure_) {
    int r = readAll(ops_, fd, bytes.data(), size, 0);
    if (r == 0) r = readAll(ops_, fd, bytes.data() + last * size, size, static_cast<off_t>(last * size));
    if (r != 0) failure_ = readFailure(path, r);
  }
  ops_.close(fd);
  if (failure_) return;
  withTable(tables, file.index, [&](const auto& table) {
    for (int i = 1; i <= file.slots; ++i) encodeRecord(table, i, bytes.data() + static_cast<std::size_t>(i) * size);
  });

  if (pending_[file.index]) ops_.unlink(pending_[file.index]->temp);
  pending_[file.index].reset();
  const bool dated = file.index == EchoHistory && echoTime_;
  failure_ = writeNewFile(ops_, path, bytes, &st, pending_[file.index], dated ? &*echoTime_ : nullptr);
  if (file.index == EchoHistory) echoDated_ = dated;
}

void HistorySave::archive(const StatisticsTables& tables, const ArchiveRun& run) {
#ifndef TS_WITHOUT_ARCHIVE
  archive_ = archivePayload(tables, run, newArchiveRunId());
#else
  (void)tables;
  (void)run;
#endif
}

std::optional<std::string> HistorySave::commit() {
  if (failure_) {
    discardPending();
    return failure_;
  }
  if (echoTime_ && pending_[EchoHistory] && !echoDated_) {  // a time given after the file was written
    const std::string& temp = pending_[EchoHistory]->temp;
    const int fd = ops_.open(temp, O_WRONLY | O_NONBLOCK, 0);
    int r = fd;
    if (fd >= 0) {
      const struct timespec times[2] = {{*echoTime_, 0}, {*echoTime_, 0}};
      r = ops_.futimens(fd, times);
      if (r == 0) r = ops_.fsync(fd);
      ops_.close(fd);
    }
    if (r < 0) {
      discardPending();
      return "cannot date " + workPath(workDir_, kHistoryFileNames[EchoHistory]) + ": " + errorText(r);
    }
  }
  std::vector<NewFile> files;
  for (auto& file : pending_) {
    if (file) files.push_back(*file);
  }
  if (files.empty()) return std::nullopt;
  std::optional<NewFile> archived;
  std::optional<std::string> archiveNote;
  if (archive_) {
    if (auto failure = writeArchivePayload(workDir_, ops_, *archive_, archived, archiveNote)) {
      discardPending();
      return *failure + "; nothing was saved";
    }
  }
  auto result = commitChanges(workDir_, ops_, files, logCut_, archived);
  for (auto& file : pending_) file.reset();  // put in place, or removed by the commit
  if (!result) return archiveNote;
  if (archiveNote) *result += "; " + *archiveNote;
  return result;
}

}  // namespace ts
