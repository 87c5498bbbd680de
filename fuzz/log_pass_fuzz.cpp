// libFuzzer target: any bytes as WM.LOG through the whole log pass, with the
// in-memory console. The first byte picks the flags, whether the log is
// repeated past the reader's buffer (quietly, to keep runs short), the
// portable line scanner instead of the fastest one, small chunks (so that
// the read-ahead thread and its buffer ring come into play), and a quiet
// pass spread over threads in ranges of a few bytes, whose threads hand
// their sums over every few entries; the rest is the log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/memory_platform.h"
#include "log/log_pass.h"
#include "log/log_pass_context.h"
#include "log/log_reader.h"
#include "log/log_text.h"
#include "store/commit.h"
#include "store/log_cut.h"
#include "store/statistics_tables.h"

namespace {

// A directory of this process for the log and the error list, removed when
// the fuzzer ends normally.
struct WorkDirectory {
  WorkDirectory() {
    path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/log-pass-fuzz-XXXXXX";
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~WorkDirectory() {
    std::remove((path + "/WM.LOG").c_str());
    std::remove((path + "/ZRTERROR.LST").c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

const std::string& workDirectory() {
  static const WorkDirectory dir;
  return dir.path;
}

std::unique_ptr<ts::StatisticsTables> makeFreshTables() {
  auto t = std::make_unique<ts::StatisticsTables>();
  for (int i = 1; i <= ts::EchoSlots; ++i) {
    std::string tag = "TAGLINE" + std::to_string(100 + i);
    tag.resize(32, ' ');
    t->echo.tags[i].assign(tag);
  }
  for (int i = 1; i <= ts::UplinkSlots; ++i) t->uplink.addresses[i].assign(ts::FreeNodeAddress);
  for (int i = 1; i <= ts::DownlinkSlots; ++i) t->downlink.addresses[i].assign(ts::FreeNodeAddress);
  for (int i = 1; i <= ts::AkaSlots; ++i) t->aka.addresses[i].assign(ts::FreeNodeAddress);
  return t;
}

// Tables as a fresh history holds them, copied for every run.
std::unique_ptr<ts::StatisticsTables> freshTables() {
  static const std::unique_ptr<ts::StatisticsTables> fresh = makeFreshTables();
  return std::make_unique<ts::StatisticsTables>(*fresh);
}

// What the pass booked must add up to the session totals.
template <typename Table, typename Cells>
void checkTotals(const Table& table, const Cells& cells, std::uint32_t modulo) {
  std::uint64_t sum = 0;
  for (int i = 1; i <= Table::kSlots; ++i) sum += static_cast<std::uint32_t>(cells[i][ts::CurrentColumn]);
  const std::uint32_t total = static_cast<std::uint32_t>(table.totals[ts::SessionTotal]);
  if (modulo != 0 ? (sum % modulo != total % modulo) : (static_cast<std::uint32_t>(sum) != total)) __builtin_trap();
}

// The log as the reading rules split it, one byte at a time, through the
// same line handling: what the pass must come to with any reader set-up.
void referencePass(const std::string& log, ts::StatisticsTables& tables, const ts::RunOptions& options,
                   ts::Console& console, const std::string& errorListPath) {
  ts::ErrorList errorList;
  errorList.create(errorListPath);
  ts::LogPassContext pass(tables, options, console, errorList);
  std::size_t end = log.find('\x1a');
  if (end == std::string::npos) end = log.size();
  std::string previous;
  for (std::size_t i = 0; i < end;) {
    std::size_t cr = log.find('\r', i);
    if (cr == std::string::npos || cr > end) cr = end;
    const std::string line = log.substr(i, std::min(cr - i, ts::MaxLogLine));
    ts::processLogLine(pass, line, previous);
    previous = line;
    if (cr == end) break;
    i = cr + 1;
    if (i < end && log[i] == '\n') ++i;
  }
  errorList.finish();
  console.textColor(ts::LightGreen);
}

std::string fileText(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

template <typename Table, typename Cells>
bool sameTable(const Table& a, const Table& b, const Cells Table::*cells) {
  for (int i = 0; i <= Table::kSlots; ++i) {
    if ((a.*cells)[i] != (b.*cells)[i]) return false;
  }
  return a.totals == b.totals;
}

bool sameTables(const ts::StatisticsTables& a, const ts::StatisticsTables& b) {
  for (int i = 1; i <= ts::EchoSlots; ++i) if (!(a.echo.tags[i] == b.echo.tags[i])) return false;
  for (int i = 1; i <= ts::UplinkSlots; ++i) if (!(a.uplink.addresses[i] == b.uplink.addresses[i])) return false;
  for (int i = 1; i <= ts::DownlinkSlots; ++i) if (!(a.downlink.addresses[i] == b.downlink.addresses[i])) return false;
  for (int i = 1; i <= ts::AkaSlots; ++i) if (!(a.aka.addresses[i] == b.aka.addresses[i])) return false;
  return sameTable(a.echo, b.echo, &ts::EchoTable::counts) && sameTable(a.uplink, b.uplink, &ts::UplinkTable::bytes) &&
         sameTable(a.downlink, b.downlink, &ts::DownlinkTable::bytes) && sameTable(a.aka, b.aka, &ts::AkaTable::bytes);
}

bool sameScreen(const ts::ConsoleModel& a, const ts::ConsoleModel& b) {
  for (int row = 1; row <= ts::ConsoleModel::kRows; ++row) {
    for (int column = 1; column <= ts::ConsoleModel::kColumns; ++column) {
      if (!(a.cell(column, row) == b.cell(column, row))) return false;
    }
  }
  return a.whereX() == b.whereX() && a.whereY() == b.whereY() && a.textColour() == b.textColour() &&
         a.backgroundColour() == b.backgroundColour() && a.bells() == b.bells();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((flags & 4) && !log.empty()) {
    const std::string once = log;
    while (log.size() <= ts::LogReader::kChunk + 300) log += once;
  }
  const std::string& dir = workDirectory();
  const std::string path = dir + "/WM.LOG";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
  } else {
    std::abort();
  }

  ts::RunOptions options;
  options.processLog = true;
  options.quiet = (flags & 1) || (flags & 4);
  options.searchErrors = flags & 2;
  options.logFilePath = path;
  auto tables = freshTables();
  ts::MemoryConsole console;
  if (flags & 8) console.console.window(3, 5, 37, 22);
  ts::ReadSettings reading;
  if (flags & 32) reading.scanner = ts::LineScanner::Portable;
  if (flags & 64) reading.chunkSize = 64 * (1 + flags % 4);
  if (flags & 128) {
    reading.threads = 2 + flags % 3;
    reading.rangeBytes = (flags & 4) ? 1000 + log.size() % 3000 : 1 + log.size() % 61;
    // 0: parts of the pass's own size; else every one to three entries.
    reading.partEntries = log.size() / 61 % 4;
  }
  const ts::LogPassResult result = ts::runLogPass(*tables, options, console.console, dir, reading);
  if (!result.opened || result.bytesRead > log.size() || result.sizeAtEnd != log.size()) __builtin_trap();
  if (result.endedAtCtrlZ != (log.find('\x1a') != std::string::npos)) __builtin_trap();

  // The same log split byte by byte must come to the same tables, list and screen.
  const std::string list = fileText(dir + "/ZRTERROR.LST");
  auto expected = freshTables();
  ts::MemoryConsole expectedConsole;
  if (flags & 8) expectedConsole.console.window(3, 5, 37, 22);
  referencePass(log, *expected, options, expectedConsole.console, dir + "/ZRTERROR.LST");
  if (!sameTables(*tables, *expected)) __builtin_trap();
  if (fileText(dir + "/ZRTERROR.LST") != list) __builtin_trap();
  if (!sameScreen(console.console.model(), expectedConsole.console.model())) __builtin_trap();
  if (console.sleeper.pauses != expectedConsole.sleeper.pauses) __builtin_trap();

  checkTotals(tables->echo, tables->echo.counts, 65536);
  checkTotals(tables->uplink, tables->uplink.bytes, 0);
  checkTotals(tables->downlink, tables->downlink.bytes, 0);
  checkTotals(tables->aka, tables->aka.bytes, 0);

  if (flags & 16) {
    // The commit removes the counted head or remembers it: nothing of the
    // log is left for the next pass.
    const ts::LogIdentity& id = result.file;
    ts::PosixFileOps ops;
    const std::uint64_t counted = result.endedAtCtrlZ ? result.sizeAtEnd : result.bytesRead;
    if (ts::commitChanges(dir, ops, {}, ts::LogCut{path, id, counted})) __builtin_trap();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) __builtin_trap();
    const off_t left = ::lseek(fd, 0, SEEK_END);
    if (ts::countedHeadToSkip(dir, ops, fd, id) != static_cast<std::uint64_t>(left)) __builtin_trap();
    ::close(fd);
    ::unlink((dir + "/" + std::string(ts::LogSkipName)).c_str());
  }
  return 0;
}
