// Shared pieces of the history file tests: expected records built from the
// documented layout, random file images, the progress lines on screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/memory_platform.h"
#include "store/history_files.h"
#include "support/temp_dir.h"

namespace ts::testing {

inline const char* const kNames[4] = {"WMLOGHIS.DAT", "WMUPLHIS.DAT", "WMDNLHIS.DAT", "WMAKAHIS.DAT"};
inline const std::size_t kRecordSize[4] = {59, 77, 77, 77};
inline const int kSlots[4] = {800, 40, 60, 20};
inline const std::size_t kFileSize[4] = {47318, 3234, 4774, 1694};

// Echo record n of a fresh file, built from the layout: length 32, the tag
// "TAGLINE" + n in width 3 + blanks, then 13 zero counts of 2 bytes.
inline std::string freshEchoRecord(int n) {
  char number[8];
  std::snprintf(number, sizeof number, "%3d", n);
  std::string tag = std::string("TAGLINE") + number;
  tag.append(32 - tag.size(), ' ');
  return std::string(1, '\x20') + tag + std::string(26, '\0');
}

inline std::string freshNodeRecord() {
  return std::string(1, '\x18') + "00000:00000/00000.00000 " + std::string(52, '\0');
}

inline std::string freshFile(int index) {
  std::string bytes;
  for (int n = 0; n <= kSlots[index] + 1; ++n) bytes += index == 0 ? freshEchoRecord(n) : freshNodeRecord();
  return bytes;
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

inline std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
inline std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// The rows of the screen that hold text, without trailing blanks.
inline std::vector<std::string> screenLines(const Console& console) {
  std::vector<std::string> lines;
  for (int row = 1; row <= ConsoleModel::kRows; ++row) {
    std::string text = console.model().rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

// The names in a directory, sorted.
inline std::vector<std::string> directoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct HistoryFixture {
  TempDir dir;
  MemoryConsole screen;
  RunOptions options;
  std::unique_ptr<StatisticsTables> tables = std::make_unique<StatisticsTables>();

  std::string path(int index) const { return dir.file(kNames[index]); }
  std::string read(int index) const { return readFile(path(index)); }
  void createAll() { ASSERT_EQ(createHistoryFiles(dir.path(), {true, true, true, true}, options), std::nullopt); }
  void writeAll(const std::string (&images)[4]) {
    for (int i = 0; i < 4; ++i) writeFile(path(i), images[i]);
  }
  std::optional<std::string> loadAll() {
    for (const HistoryFile& file : kHistoryFiles) {
      if (auto failure = loadHistory(file, dir.path(), *tables, options, screen.console)) return failure;
    }
    return std::nullopt;
  }
  void saveAll(HistorySave& save) {
    for (const HistoryFile& file : kHistoryFiles) save.save(file, *tables, options, screen.console);
  }
};

}  // namespace ts::testing
