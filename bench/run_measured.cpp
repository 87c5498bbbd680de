// Runs a command several times and prints its fastest and median wall time
// and its peak resident memory, taken from the child's resource usage.
//
//   run_measured <runs> <command> [arguments...]
//   prints: min_ms=<..> median_ms=<..> max_rss_kib=<..>
// Standard input and output of the command are /dev/null.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured <runs> <command> [arguments...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<double> times;
  long maxRss = 0;
  for (int i = 0; i < runs; ++i) {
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
  }
  std::sort(times.begin(), times.end());
  std::printf("min_ms=%.1f median_ms=%.1f max_rss_kib=%ld\n", times.front(), times[times.size() / 2], maxRss);
  return 0;
}
