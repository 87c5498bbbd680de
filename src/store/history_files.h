// The four history files: fixed-size records, one per slot plus two padding
// records, in the working directory.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "run/run_options.h"
#include "store/file_ops.h"
#include "store/statistics_tables.h"

namespace ts {

inline constexpr std::array<std::string_view, 4> kHistoryFileNames = {
    "WMLOGHIS.DAT", "WMUPLHIS.DAT", "WMDNLHIS.DAT", "WMAKAHIS.DAT"};
enum HistoryIndex { EchoHistory = 0, UplinkHistory = 1, DownlinkHistory = 2, AkaHistory = 3 };

inline constexpr std::size_t EchoRecordSize = 59;
inline constexpr std::size_t NodeRecordSize = 77;
inline constexpr std::array<std::size_t, 4> kHistoryRecordSizes = {EchoRecordSize, NodeRecordSize, NodeRecordSize,
                                                                   NodeRecordSize};
inline constexpr std::array<int, 4> kHistorySlots = {EchoSlots, UplinkSlots, DownlinkSlots, AkaSlots};
// One record per slot plus the padding records 0 and N+1.
inline constexpr std::size_t historyFileSize(int index) {
  return kHistoryRecordSizes[index] * static_cast<std::size_t>(kHistorySlots[index] + 2);
}

// The path of a file in the working directory ("" is the current directory).
std::string workPath(const std::string& workDir, std::string_view name);

// Write a fresh file of default records; set resetHistory and historyPresent.
// The fresh file replaces the old one in one rename; a file without any
// write permission is left as it is.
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
// The same with the file operations given.
std::optional<std::string> loadEchoHistory(const std::string& workDir, StatisticsTables& tables,
                                           const RunOptions& options, Console& console, FileOps& ops);
std::optional<std::string> loadUplinkHistory(const std::string& workDir, StatisticsTables& tables,
                                             const RunOptions& options, Console& console, FileOps& ops);
std::optional<std::string> loadDownlinkHistory(const std::string& workDir, StatisticsTables& tables,
                                               const RunOptions& options, Console& console, FileOps& ops);
std::optional<std::string> loadAkaHistory(const std::string& workDir, StatisticsTables& tables,
                                          const RunOptions& options, Console& console, FileOps& ops);

// The saves of one run. Each save writes its file completely to a new file
// beside the old one (padding records copied from it) and flushes it; commit
// puts the new files in place only when all of them were written.
class HistorySave {
 public:
  explicit HistorySave(std::string workDir);
  HistorySave(std::string workDir, FileOps& ops);
  ~HistorySave();  // removes files that were written but not committed
  HistorySave(const HistorySave&) = delete;
  HistorySave& operator=(const HistorySave&) = delete;

  // Sets keepLog when WMLOGHIS.DAT cannot be opened, clears it otherwise.
  void saveEchoHistory(const StatisticsTables& tables, RunOptions& options, Console& console);
  void saveUplinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);
  void saveDownlinkHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);
  void saveAkaHistory(const StatisticsTables& tables, const RunOptions& options, Console& console);
  // The modification time WMLOGHIS.DAT's new file gets before it is put in
  // place (the month rollover reads it); without it, the time of the write.
  void setEchoHistoryTime(std::time_t time) { echoTime_ = time; }

  // Puts the written files in place, all or none, in the order echo,
  // uplink, downlink, AKA, each in one atomic step. A failure here or in a
  // save before gives a message naming the file and the reason; every
  // history file then stays as it was (where the file system cannot swap
  // names, the message says which files were already replaced). With
  // nothing saved and nothing failed it does nothing.
  std::optional<std::string> commit();

 private:
  template <typename Table>
  void save(int index, const Table& table, const RunOptions& options, Console& console, bool* keepLog);
  void discardPending();

  std::string workDir_;
  PosixFileOps posix_;
  FileOps& ops_;
  std::optional<std::string> failure_;
  std::array<std::string, 4> pending_;  // the written new file of each history file, "" if none
  std::optional<std::time_t> echoTime_;
};

}  // namespace ts
