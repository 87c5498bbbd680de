// The JSON, CSV and HTML outputs of a run, and of a command line with only
// long options, which reads the stored history and touches nothing else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/platform.h"
#include "driver/command_line.h"
#include "reports/export.h"
#include "reports/post.h"
#include "run/run_options.h"
#include "store/archive.h"
#include "store/statistics_tables.h"

namespace ts {

// Loads the four history files as they are stored, without a screen.
std::optional<std::string> loadStoredHistory(const std::string& workDir, StatisticsTables& tables);

// The files no output may replace: the four history files, where their
// links lead and their new versions, the log (of the run, or WM.LOG of the
// working directory for outputs alone), and in the working directory the
// files of a save in flight (ZRTCOMIT.*, ZRTSKIP.*, *.new) and the archive.
struct KeptFiles {
  std::string workDir;
  std::vector<std::string> files;
};
KeptFiles filesToKeep(const std::string& workDir, const std::string& logPath);
// True when target is one of those files: by where it resolves to, or, when
// it exists, by being the same file (a hard link, a path spelt otherwise).
bool isKeptFile(const std::string& target, const KeptFiles& keep);

// Writes each output asked for; each file is written whole beside its place
// and renamed there, or not at all. An output never replaces a kept file.
// Returns one message per failure, a failed write to standard output included.
std::vector<std::string> writeOutputs(const OutputTargets& targets, const StatisticsTables& tables,
                                      const ExportInput& input, const KeptFiles& keep);
// The archive's figures for the HTML page; a message when it cannot be read.
std::optional<ArchiveFigures> archiveForPage(const std::string& workDir, std::vector<std::string>& messages);

// Writes a file whole or not at all: a new file beside it, then a rename. A
// symbolic link is written through. A FILE that exists and is not a regular
// file (a fifo, a device) is refused: a fifo without a reader would never
// let the run end.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& content);

// Only long options: the outputs from the stored history, after an
// interrupted save has been completed or undone; they are written once the
// directory lock is released. Exit code 1 with a message
// when the history is missing or damaged (no output is written) or an output
// cannot be written.
struct OutputsOutcome {
  int exitCode = 0;
  std::vector<std::string> messages;
};
// The report packet of --post, when asked for, is written after the files.
OutputsOutcome writeOutputsFromHistory(const OutputTargets& targets, const FileDates& fileDates,
                                       const std::string& workDir, const PostSettings& post = {},
                                       const Clock* clock = nullptr);

}  // namespace ts
