#include "console/snapshot.h"

#include <vector>

#include "console/cp437.h"

namespace ts {

std::string screenSnapshot(const ConsoleModel& model) {
  std::vector<std::string> rows;
  for (int r = 1; r <= ConsoleModel::kRows; ++r) {
    std::string line;
    int last = 0;
    for (int c = 1; c <= ConsoleModel::kColumns; ++c) {
      const std::uint8_t ch = model.cell(c, r).ch;
      if (ch != ' ' && ch != 0) last = c;
    }
    for (int c = 1; c <= last; ++c) appendUtf8(line, cp437ToUnicode(model.cell(c, r).ch));
    rows.push_back(std::move(line));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const auto& row : rows) {
    out += row;
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace ts
