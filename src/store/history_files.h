// The four history files: fixed-size records, one per slot plus two padding
// records, in the working directory.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "run/run_options.h"
#include "store/archive.h"
#include "store/commit.h"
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

// One history file: its name, the table it holds, its record size and
// slot count. Every load, creation and save takes one of these.
struct HistoryFile {
  HistoryIndex index;
  std::string_view name;
  std::size_t recordSize;
  int slots;
  std::string_view loadLine;
  std::string_view saveLine;
  std::size_t fileSize() const { return recordSize * static_cast<std::size_t>(slots + 2); }
};
inline constexpr std::array<HistoryFile, 4> kHistoryFiles = {{
    {EchoHistory, kHistoryFileNames[0], EchoRecordSize, EchoSlots, "read echomail data - pls wait",
     "write echomail data - pls wait"},
    {UplinkHistory, kHistoryFileNames[1], NodeRecordSize, UplinkSlots, "read uplink data - pls wait",
     "write uplink data - pls wait"},
    {DownlinkHistory, kHistoryFileNames[2], NodeRecordSize, DownlinkSlots, "read downlink data - pls wait",
     "write downlink data - pls wait"},
    {AkaHistory, kHistoryFileNames[3], NodeRecordSize, AkaSlots, "read aka data - pls wait",
     "write aka data - pls wait"},
}};

// The path of a file in the working directory ("" is the current directory).
std::string workPath(const std::string& workDir, std::string_view name);

// A history file counts as there when it is a regular file with a write
// permission bit that can be opened for reading and writing; a file without
// any write bit is the operator's protection (also against root) and is
// never replaced.
bool historyFileUsable(const std::string& path);

// Completes or undoes a save that a crash interrupted; a message when it
// cannot be completed (nothing is changed then).
// What the archive could not take on the way goes into notes.
std::optional<std::string> recoverHistory(const std::string& workDir, FileOps& ops,
                                          std::vector<std::string>* notes = nullptr);

// Writes fresh files of default records for the chosen history files, all
// of them or none, in one commit; then sets resetHistory and historyPresent.
// A file that is protected (no write bit, not a regular file) or cannot be
// written gives a message naming it and changes nothing.
std::optional<std::string> createHistoryFiles(const std::string& workDir, const std::array<bool, 4>& which,
                                              RunOptions& options, FileOps& ops);
std::optional<std::string> createHistoryFiles(const std::string& workDir, const std::array<bool, 4>& which,
                                              RunOptions& options);

// Fills a table from its file and sets its totals. A file that cannot be
// read whole or has the wrong size gives a message naming it and the fault.
std::optional<std::string> loadHistory(const HistoryFile& file, const std::string& workDir, StatisticsTables& tables,
                                       const RunOptions& options, Console& console, FileOps& ops);
std::optional<std::string> loadHistory(const HistoryFile& file, const std::string& workDir, StatisticsTables& tables,
                                       const RunOptions& options, Console& console);

// The saves of one run and their commit. Each save writes its file
// completely beside the file it replaces (beside a link's target, so that
// the link stays), padding records copied from the old file, owner, group
// and mode kept as far as allowed, and flushes it. commit puts all of them
// in place together with the removal of the counted log head, or none.
class HistorySave {
 public:
  explicit HistorySave(std::string workDir);
  HistorySave(std::string workDir, FileOps& ops);
  ~HistorySave();  // removes files that were written but not committed
  HistorySave(const HistorySave&) = delete;
  HistorySave& operator=(const HistorySave&) = delete;

  // Sets keepLog when WMLOGHIS.DAT cannot be opened.
  void save(const HistoryFile& file, const StatisticsTables& tables, RunOptions& options, Console& console);
  // The log head the commit removes (none: the log is kept).
  void cutLog(const LogCut& cut) { logCut_ = cut; }
  // The modification time WMLOGHIS.DAT gets (without it: the time of the
  // save); given before the save, it costs no flush of its own.
  void setEchoHistoryTime(std::time_t time) { echoTime_ = time; }
  // The run's rows for the archive (store/archive.h), taken from the tables
  // as they are saved; the commit puts them into the archive.
  void archive(const StatisticsTables& tables, const ArchiveRun& run);

  // A failure here or in a save before gives a message naming the file and
  // the reason. Before the commit point nothing is changed; after it the
  // message says that the next run completes the save. With nothing saved
  // and nothing failed it does nothing.
  std::optional<std::string> commit();

 private:
  void discardPending();

  std::string workDir_;
  PosixFileOps posix_;
  FileOps& ops_;
  std::optional<std::string> failure_;
  std::array<std::optional<NewFile>, 4> pending_;
  std::optional<LogCut> logCut_;
  std::optional<std::time_t> echoTime_;
  std::optional<ArchivePayload> archive_;
  bool echoDated_ = false;  // the new WMLOGHIS.DAT was written with echoTime_
};

}  // namespace ts
