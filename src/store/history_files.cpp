#include "store/history_files.h"

namespace ts {

std::string workPath(const std::string& workDir, std::string_view name) {
  if (workDir.empty()) return std::string(name);
  std::string path = workDir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

void createEchoHistory(const std::string&, RunOptions& options) {
  options.resetHistory = true;
  options.historyPresent[EchoHistory] = true;
}
void createUplinkHistory(const std::string&, RunOptions& options) {
  options.resetHistory = true;
  options.historyPresent[UplinkHistory] = true;
}
void createDownlinkHistory(const std::string&, RunOptions& options) {
  options.resetHistory = true;
  options.historyPresent[DownlinkHistory] = true;
}
void createAkaHistory(const std::string&, RunOptions& options) {
  options.resetHistory = true;
  options.historyPresent[AkaHistory] = true;
}

std::optional<std::string> loadEchoHistory(const std::string&, StatisticsTables&, const RunOptions&, Console&) {
  return std::nullopt;
}
std::optional<std::string> loadUplinkHistory(const std::string&, StatisticsTables&, const RunOptions&, Console&) {
  return std::nullopt;
}
std::optional<std::string> loadDownlinkHistory(const std::string&, StatisticsTables&, const RunOptions&,
                                               Console&) {
  return std::nullopt;
}
std::optional<std::string> loadAkaHistory(const std::string&, StatisticsTables&, const RunOptions&, Console&) {
  return std::nullopt;
}

HistorySave::HistorySave(std::string workDir) : workDir_(std::move(workDir)) {}
HistorySave::~HistorySave() = default;
void HistorySave::saveEchoHistory(const StatisticsTables&, RunOptions& options, Console&) { options.keepLog = false; }
void HistorySave::saveUplinkHistory(const StatisticsTables&, const RunOptions&, Console&) {}
void HistorySave::saveDownlinkHistory(const StatisticsTables&, const RunOptions&, Console&) {}
void HistorySave::saveAkaHistory(const StatisticsTables&, const RunOptions&, Console&) {}
std::optional<std::string> HistorySave::commit() { return failure_; }

}  // namespace ts
