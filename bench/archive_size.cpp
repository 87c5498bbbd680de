// The archive of a long-running system: nightly storing runs over years,
// each through the commit's own archive steps (the payload written and
// flushed, then put into ZRTARCH.DB in one transaction), with every area and
// node of full tables used. Prints the file's size and the time each run's
// archive steps took (median and spread), and exits 1 when the file is
// larger than a limit.
//
//   archive_size [years=10] [areas=800] [busy=200] [limit_mb=20]
// busy: how many areas get mail on a night (the rest book nothing that
// night, as on a real system where most areas are quiet most nights).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/archive.h"
#include "store/file_ops.h"

using namespace ts;

int main(int argc, char** argv) {
  const int years = argc > 1 ? std::atoi(argv[1]) : 10;
  const int areas = std::min(argc > 2 ? std::atoi(argv[2]) : 800, EchoSlots);
  const int busy = std::min(argc > 3 ? std::atoi(argv[3]) : 200, areas);
  const double limitMb = argc > 4 ? std::atof(argv[4]) : 20;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tallyscribe-archsize-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const std::string dir = tmpl;

  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) {
    char tag[40];
    std::snprintf(tag, sizeof tag, i <= areas ? "AREA%03d.ECHO" : "TAGLINE%3d", i);
    t->echo.tags[i].assign(tag);
  }
  auto nodes = [](auto& table, const char* form) {
    for (std::size_t i = 1; i < table.addresses.size(); ++i) {
      char a[40];
      std::snprintf(a, sizeof a, form, static_cast<int>(i));
      table.addresses[i].assign(a);
    }
  };
  nodes(t->uplink, "2:246/%d.0");
  nodes(t->downlink, "2:247/%d.0");
  nodes(t->aka, "2:248/%d.0");

  std::mt19937 random(7);
  PosixFileOps ops;
  std::vector<double> ms;
  const std::time_t first = localTimeOf({2017, 1, 1}, 6).instant;
  YearMonth month{2017, 1};
  t->months.inProgress = month;
  const int nights = years * 365;
  for (int n = 0; n < nights; ++n) {
    const LocalTime now = localTimeAt(first + static_cast<std::time_t>(n) * 86400);
    const YearMonth m = yearMonthOf(now.date);
    t->closed.reset();
    if (m != month) {  // the rollover: column 13 into the closed month's column
      t->closed = ClosedMonth{month, currentColumns(*t)};
      for (int i = 1; i <= EchoSlots; ++i) {
        t->echo.counts[i][month.month] = t->echo.counts[i][CurrentColumn];
        t->echo.counts[i][CurrentColumn] = 0;
      }
      auto roll = [&](auto& table) {
        for (auto& b : table.bytes) {
          b[month.month] = b[CurrentColumn];
          b[CurrentColumn] = 0;
        }
      };
      roll(t->uplink);
      roll(t->downlink);
      roll(t->aka);
      month = m;
      t->months.inProgress = m;
    }
    t->beforePass = currentColumns(*t);
    const int offset = static_cast<int>(random() % static_cast<unsigned>(areas));
    for (int k = 0; k < busy; ++k) {
      const int slot = (offset + k) % areas + 1;
      book(t->echo, slot, static_cast<std::uint16_t>(random() % 20 + 1));
    }
    auto traffic = [&](auto& bytes, int most) {
      for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i][CurrentColumn] += static_cast<int>(random() % most);
    };
    traffic(t->uplink.bytes, 90000);
    traffic(t->downlink.bytes, 40000);
    traffic(t->aka.bytes, 90000);

    const auto start = std::chrono::steady_clock::now();
    const ArchivePayload payload = archivePayload(*t, ArchiveRun{now.instant, "/var/spool/WM.LOG", 250000},
                                                  newArchiveRunId());
    std::optional<NewFile> written;
    std::optional<std::string> note;
    auto failure = writeArchivePayload(dir, ops, payload, written, note);
    if (!failure && !note) failure = applyArchivePayload(dir, ops);
    if (failure || note) {
      std::fprintf(stderr, "night %d: %s\n", n, failure ? failure->c_str() : note->c_str());
      return 2;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  struct stat st {};
  ::stat((dir + "/ZRTARCH.DB").c_str(), &st);
  std::filesystem::remove_all(dir);
  std::sort(ms.begin(), ms.end());
  const double mb = static_cast<double>(st.st_size) / 1e6;
  std::printf(
      "%d nightly runs (%d years), %d areas (%d with mail each night), 120 nodes: ZRTARCH.DB %.2f MB "
      "(limit %.0f MB)\narchive steps per run: median %.2f ms, 10th-90th percentile %.2f-%.2f ms\n",
      nights, years, areas, busy, mb, limitMb, ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10]);
  return mb <= limitMb ? 0 : 1;
}
