// The log pass in process, with a fresh history (every slot free), against
// reading the same log and counting its lines, measured in the same run.
//
//   log_pass_bench <log file> [benchmark options]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "console/memory_platform.h"
#include "log/log_pass.h"
#include "store/statistics_tables.h"

namespace {

std::string logPath;
std::string workDir;

std::unique_ptr<ts::StatisticsTables> freshTables() {
  auto t = std::make_unique<ts::StatisticsTables>();
  for (int i = 1; i <= ts::EchoSlots; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "TAGLINE%03d", i);
    std::string padded(tag);
    padded.resize(32, ' ');
    t->echo.tags[i].assign(padded);
  }
  for (int i = 1; i <= ts::UplinkSlots; ++i) t->uplink.addresses[i].assign(ts::FreeNodeAddress);
  for (int i = 1; i <= ts::DownlinkSlots; ++i) t->downlink.addresses[i].assign(ts::FreeNodeAddress);
  for (int i = 1; i <= ts::AkaSlots; ++i) t->aka.addresses[i].assign(ts::FreeNodeAddress);
  return t;
}

// What wc -l does: read the file and count the line feeds.
void countLines(benchmark::State& state) {
  static char buffer[128 * 1024];
  for (auto _ : state) {
    const int fd = ::open(logPath.c_str(), O_RDONLY);
    long lines = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', buffer + n - p))); ++p) ++lines;
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
}

void logPass(benchmark::State& state) {
  ts::RunOptions options;
  options.processLog = true;
  options.quiet = true;
  options.logFilePath = logPath;
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = freshTables();
    ts::MemoryConsole console;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ts::runLogPass(*tables, options, console.console, workDir));
  }
}

BENCHMARK(countLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(logPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: log_pass_bench <log file> [benchmark options]\n");
    return 2;
  }
  logPath = argv[1];
  char tmpl[] = "/tmp/log-pass-bench-XXXXXX";
  workDir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  benchmark::RunSpecifiedBenchmarks();
  std::remove((workDir + "/ZRTERROR.LST").c_str());
  ::rmdir(workDir.c_str());
  return 0;
}
