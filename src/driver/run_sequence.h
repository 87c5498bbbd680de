// src/driver holds the command line, this run sequence (help, reset prompt), the outputs of a run and main.
// The run from start to end: one fixed order of steps.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "run/run_options.h"
#include "store/directory_lock.h"
#include "store/file_ops.h"

namespace ts {

struct RunEnvironment {
  Console& console;
  const Clock& clock;
  const FileDates& fileDates;
  std::string currentDirectory;  // completes a relative log path
  std::string workDir;           // history files, error list, bulletins; "" = current directory
  FileOps* fileOps = nullptr;    // the store's file operations; nullptr: the real ones
  LockWait lockWait{};           // how long and how visibly a run waits for another one
};

struct RunOutcome {
  int exitCode = 0;
  // Failures to report on standard error once the screen is restored.
  std::vector<std::string> messages;
  // Notes for standard error that do not make the run fail.
  std::vector<std::string> notes;
};

RunOutcome runProgram(const std::vector<std::string>& params, const RunEnvironment& env);

// --help and --version, answered in plain text, and a command line of only
// long options, which writes its outputs from the stored history: all
// without a screen. Nothing when the command line is a run (or holds an
// invalid option, which the run reports).
// The clock dates the report packet of --post (nullptr: the system clock).
std::optional<RunOutcome> runWithoutScreen(const std::vector<std::string>& params, const FileDates& fileDates,
                                           const std::string& workDir, std::FILE* out,
                                           const Clock* clock = nullptr);
// The help screen's lines and the long options, as plain text.
std::string helpText();

// True exactly when the file can be opened for reading and writing.
bool fileExists(const std::string& path);
// The exists test of one history file with its progress lines.
bool findHistoryFile(const std::string& name, const std::string& path, const RunOptions& options,
                     Console& console);

// The help screen: waits for Enter, clears the screen, ends with exit code 0.
[[noreturn]] void printHelp(Console& console);
// Returns only when the operator types AGREE; otherwise ends with exit code 1.
void confirmHistoryReset(Console& console);

}  // namespace ts
