// The four history files: fixed-size records, one per slot plus two padding
// records, in the working directory.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/run_options.h"
#include "store/statistics_tables.h"

namespace ts {

inline constexpr std::array<std::string_view, 4> kHistoryFileNames = {
    "WMLOGHIS.DAT", "WMUPLHIS.DAT", "WMDNLHIS.DAT", "WMAKAHIS.DAT"};
enum HistoryIndex { EchoHistory = 0, UplinkHistory = 1, DownlinkHistory = 2, AkaHistory = 3 };

// The path of a file in the working directory ("" is the current directory).
std::string workPath(const std::string& workDir, std::string_view name);

// Write a fresh file of default records; set resetHistory and historyPresent.
void createEchoHistory(const std::string& workDir, RunOptions& options);
void createUplinkHistory(const std::string& workDir, RunOptions& options);
void createDownlinkHistory(const std::string& workDir, RunOptions& options);
void createAkaHistory(const std::string& workDir, RunOptions& options);

// Fill a table from its file and set its totals. A file that cannot be read
// whole or has the wrong size gives a message naming it and the fault.
std::optional<std::string> loadEchoHistory(const std::string& workDir, StatisticsTables& tables,
                                           const RunOptions& options, Console& console);
std::optional<std::string> loadUplinkHistory(const std::string& workDir, StatisticsTables& tables,
                                             const RunOptions& options, Console& console);
std::optional<std::string> loadDownlinkHistory(const std::string& workDir, StatisticsTables& tables,
                                               const RunOptions& options, Console& console);
std::optional<std::string> loadAkaHistory(const std::string& workDir, StatisticsTables& tables,
                                          const RunOptions& options, Console& console);

// The saves of one run. Each save writes its file completely beside the old
// one; commit renames them over the old files only when all are written.
class HistorySave {
 public:
  explicit HistorySave(std::string workDir);
  ~HistorySave();  // removes files that were written but not committed
  HistorySave(const HistorySave&) = delete;
  HistorySave& operator=(const HistorySave&) = delete;

  // Sets keepLog when WMLOGHIS.DAT cannot be opened, clears it otherwise.
  void saveEchoHistory(const StatisticsTables& tables, RunOptions& options, Console& console);
  void saveUplinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);
  void saveDownlinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);
  void saveAkaHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);

  // Puts the written files in place, all or none. A failure here or in a
  // save before gives a message naming the file and the reason; every
  // history file then stays as it was.
  std::optional<std::string> commit();

 private:
  std::string workDir_;
  std::optional<std::string> failure_;
};

}  // namespace ts
