// A second yardstick for the log pass benchmark: counts the line feeds of a
// file on several threads, each reading one contiguous range of it with
// pread into a buffer of its own, and prints the count.
//
//   count_lines <threads> <file>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: count_lines <threads> <file>\n");
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  const int fd = ::open(argv[2], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(threads));
  const auto count = [&](int k) {
    constexpr std::size_t kBlock = 128 * 1024;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    const std::uint64_t from = size * static_cast<std::uint64_t>(k) / static_cast<std::uint64_t>(threads);
    const std::uint64_t to = size * static_cast<std::uint64_t>(k + 1) / static_cast<std::uint64_t>(threads);
    std::uint64_t lines = 0;
    for (std::uint64_t at = from; at < to;) {
      const ssize_t n = ::pread(fd, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - at)),
                                static_cast<off_t>(at));
      if (n <= 0) break;
      const char* const end = buffer.get() + n;
      for (const char* p = buffer.get(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++lines;
      at += static_cast<std::uint64_t>(n);
    }
    counts[static_cast<std::size_t>(k)] = lines;
  };
  std::vector<std::thread> running;
  for (int k = 1; k < threads; ++k) running.emplace_back(count, k);
  count(0);
  for (std::thread& t : running) t.join();
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) total += c;
  std::printf("%llu %s\n", static_cast<unsigned long long>(total), argv[2]);
  return 0;
}
