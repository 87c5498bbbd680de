// Runs a command several times and prints its fastest and median wall time,
// the median of its processor time (user and system) and of its context
// switches (voluntary and not), and its peak resident memory, taken from the
// child's resource usage.
//
//   run_measured [--restore <from> <to>] <runs> <command> [arguments...]
//   prints: min_ms=<..> median_ms=<..> mean_ms=<..> max_rss_kib=<..> cpu_ms=<..> switches=<..>
// Standard input and output of the command are /dev/null. --restore copies
// the file <from> to <to> before each run, outside the timed part (for a
// command that changes its input, such as a run that empties its log).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

bool copyFile(const char* from, const char* to) {
  std::FILE* in = std::fopen(from, "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(to, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  std::size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = ok && std::fwrite(buffer, 1, n, out) == n;
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* restoreFrom = nullptr;
  const char* restoreTo = nullptr;
  if (argc > 3 && std::string_view(argv[1]) == "--restore") {
    restoreFrom = argv[2];
    restoreTo = argv[3];
    argc -= 3;
    argv += 3;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured [--restore <from> <to>] <runs> <command> [arguments...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<double> times, cpu;
  std::vector<long> switches;
  long maxRss = 0;
  for (int i = 0; i < runs; ++i) {
    if (restoreFrom && !copyFile(restoreFrom, restoreTo)) {
      std::perror(restoreTo);
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::execvp(argv[2], argv + 2);
      std::perror(argv[2]);
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s ended with status %d\n", argv[2], status);
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    maxRss = std::max(maxRss, usage.ru_maxrss);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    switches.push_back(usage.ru_nvcsw + usage.ru_nivcsw);
  }
  const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(switches.begin(), switches.end());
  std::printf("min_ms=%.3f median_ms=%.3f mean_ms=%.3f max_rss_kib=%ld cpu_ms=%.3f switches=%ld\n", times.front(),
              times[times.size() / 2], mean, maxRss, cpu[cpu.size() / 2], switches[switches.size() / 2]);
  return 0;
}
