// What the parts of one log pass share: the run objects, the error list, the
// slot indexes and the state carried from one log line to the next.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "run/run_options.h"
#include "log/slot_index.h"
#include "store/statistics_tables.h"

namespace ts {

// ZRTERROR.LST: text lines ended by CR LF.
class ErrorList {
 public:
  ErrorList() = default;
  ~ErrorList() { close(); }
  ErrorList(const ErrorList&) = delete;
  ErrorList& operator=(const ErrorList&) = delete;

  // Creates the file anew, empty. A list that cannot be created stays
  // closed and takes no lines.
  bool create(const std::string& path);
  // Writes the pieces as one line.
  void writeLine(std::initializer_list<std::string_view> pieces);
  // Adds the closing empty line and closes the file.
  void finish();
  bool isOpen() const { return file_ != nullptr; }

 private:
  void close();
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
};

// The packet that the last From line named (fixed buffers: it changes with
// every From line).
struct PacketContext {
  ShortString<8> packetName;
  NodeAddress fromAddress;
  NodeAddress toAddress;
};

struct LogPassContext {
  LogPassContext(StatisticsTables& tables, const RunOptions& options, Console& console, ErrorList& errorList)
      : tables(tables), options(options), console(console), errorList(errorList), slots(tables) {}

  StatisticsTables& tables;
  const RunOptions& options;
  Console& console;
  ErrorList& errorList;
  SlotIndexes slots;
  ShortString<3> lastErrorConference{"000"};
  PacketContext packet;
};

}  // namespace ts
