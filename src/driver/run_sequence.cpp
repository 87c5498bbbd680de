#include "driver/run_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "console/console_routines.h"
#include "driver/command_line.h"
#include "driver/empty_log.h"
#include "driver/outputs.h"
#include "driver/program_exit.h"
#include "log/log_pass.h"
#include "reports/bulletins.h"
#include "reports/status_screen.h"
#include "reports/summary.h"
#include "store/history_files.h"
#include "store/rollover.h"
#include "store/statistics_tables.h"
#include "version.h"

namespace ts {
namespace {

constexpr std::string_view kHelpTitle = "Tallyscribe for Wildmail 2.0x - Version ";
// The help screen between its title and "press [ENTER] to continue".
constexpr const char* kHelpLines[] = {
    " ",
    "command overview:",
    " ",
    "  p_zrt [options] [logfile path]   ",
    " ",
    "Options:                           ",
    "  -?      display this help text   ",
    "  -S      display echomail status  ",
    "  -P      process log and store    ",
    "  -T      test, only process       ",
    "  -R      reset history files      ",
    "  -M      skip monthly resume      ",
    "  -X      exports a new wm.log file",
    "  -F      create status bulletins  ",
    "  -N      do not delete wm.log     ",
    "  -Q      quiet display            ",
    "  -E      search for errors        ",
    " ",
};

using CreateStep = void (*)(const std::string&, RunOptions&);
constexpr CreateStep kCreateSteps[4] = {createEchoHistory, createUplinkHistory, createDownlinkHistory,
                                        createAkaHistory};

void createAll(const std::string& workDir, RunOptions& options) {
  for (CreateStep create : kCreateSteps) create(workDir, options);
}

bool saveAllowed(const RunOptions& o) { return o.processLog && !o.testRun && !o.keepLog; }

// Everything after the reset check: load, process, report, store.
// Returns false when the run stopped early (a damaged history, a log that
// cannot be opened). Sets the month whose counts column 13 holds.
bool processAndReport(const RunEnvironment& env, RunOptions& options, StatisticsTables& tables,
                      RunOutcome& outcome, YearMonth& inProgress) {
  Console& console = env.console;
  if (!options.processLog) options.keepLog = true;
  if (options.testRun) forceTestRun(options);

  using LoadStep = std::optional<std::string> (*)(const std::string&, StatisticsTables&, const RunOptions&,
                                                  Console&);
  constexpr LoadStep loads[4] = {loadEchoHistory, loadUplinkHistory, loadDownlinkHistory, loadAkaHistory};
  for (LoadStep load : loads) {
    if (auto failure = load(env.workDir, tables, options, console)) {
      outcome.messages.push_back(*failure + "; nothing was saved and the log was kept");
      return false;
    }
  }

  inProgress = monthInProgress(options, env.fileDates, env.clock,
                               workPath(env.workDir, kHistoryFileNames[EchoHistory]));
  LogPassResult pass;
  if (options.processLog) {
    rollOverMonth(tables, options, env.fileDates, workPath(env.workDir, kHistoryFileNames[EchoHistory]));
    pass = runLogPass(tables, options, console, env.workDir);
    if (!pass.opened) {
      outcome.messages.push_back("cannot open the log " + options.logFilePath + ": " + pass.openError +
                                 "; nothing was saved");
      return false;
    }
  }

  if (options.displayStatus) showSummary(console, options, env.clock, tables);

  {
    HistorySave save(env.workDir);
    if (saveAllowed(options)) save.saveEchoHistory(tables, options, console);
    if (saveAllowed(options)) save.saveUplinkHistory(tables, options, console);
    if (saveAllowed(options)) save.saveDownlinkHistory(tables, options, console);
    if (saveAllowed(options)) save.saveAkaHistory(tables, options, console);
    // Also after a save that could not even open its file: that is a failure too.
    if (auto failure = save.commit()) {
      outcome.messages.push_back(*failure);
      options.keepLog = true;
    }
  }

  if (!options.testRun && !options.keepLog) emptyLog(options, pass);
  if (options.createBulletins) writeBulletins(tables, env.workDir);
  return true;
}

}  // namespace

bool fileExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;  // a read-only file does not count
  ::close(fd);
  return ok;
}

bool findHistoryFile(const std::string& name, const std::string& path, const RunOptions& options,
                     Console& console) {
  const bool found = fileExists(path);
  if (!options.quiet) {
    console.writeLine("- search " + name);
    if (found) {
      console.writeLine("- found " + name + " ...");
    } else {
      console.writeLine(name + " not found - create it");
    }
  }
  return found;
}

void printHelp(Console& console) {
  console.writeLine(std::string(kHelpTitle) + std::string(kVersion));
  for (const char* line : kHelpLines) console.writeLine(line);
  console.writeLine("press [ENTER] to continue");
  console.readLine();
  console.display().snapshot(console.model());
  console.clrScr();
  throw ProgramExit{0};
}

std::string helpText() {
  auto plain = [](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  std::string text = plain(std::string(kHelpTitle) + std::string(kVersion));
  for (const char* line : kHelpLines) text += plain(line);
  text +=
      "Long options:\n"
      "  --help         display this help text and exit\n"
      "  --version      display the version and exit\n"
      "  --json=FILE    write the history as JSON to FILE\n"
      "  --csv=FILE     write the history as CSV to FILE\n"
      "  --html=FILE    write the history as an HTML page to FILE\n"
      "FILE - is standard output. With DOS options the files are written at the\n"
      "end of the run; given alone they are made from the stored history.\n";
  return text;
}

std::optional<RunOutcome> runWithoutScreen(const std::vector<std::string>& params, const FileDates& fileDates,
                                           const Clock& clock, const std::string& workDir, std::FILE* out) {
  const LongOptions longOptions = readLongOptions(params);
  if (!longOptions.allValid) return std::nullopt;  // the run reports the invalid option
  RunOutcome outcome;
  if (longOptions.help || longOptions.version) {
    const std::string text = longOptions.help ? helpText() : "p_zrt (Tallyscribe) " + std::string(kVersion) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) outcome.exitCode = 1;
    return outcome;
  }
  if (!longOptions.onlyLong) return std::nullopt;
  const OutputsOutcome written = writeOutputsFromHistory(longOptions.outputs, fileDates, clock, workDir);
  outcome.exitCode = written.exitCode;
  outcome.messages = written.messages;
  return outcome;
}

void confirmHistoryReset(Console& console) {
  console.clrScr();
  console.writeLine(" Type AGREE if you wish to delete");
  console.writeLine(" all historic data files and");
  console.writeLine(" want to create new ones with all");
  console.writeLine(" values set to zero:");
  const std::string answer = editLine(console);
  if (answer != "AGREE") throw ProgramExit{1};
}

RunOutcome runProgram(const std::vector<std::string>& params, const RunEnvironment& env) {
  Console& console = env.console;
  RunOutcome outcome;
  RunOptions options;
  auto tables = std::make_unique<StatisticsTables>();
  try {
    parseCommandLine(params, env.currentDirectory, options, console);
    if (options.showHelp) printHelp(console);
    options.logFilePath = options.logPathArgument;
    drawStatusScreen(console, options, env.clock, tables->runDate);

    for (int i = 0; i < 4; ++i) {
      const std::string name(kHistoryFileNames[i]);
      options.historyPresent[i] = findHistoryFile(name, workPath(env.workDir, name), options, console);
    }
    for (int i = 0; i < 4; ++i) {
      if (!options.historyPresent[i]) kCreateSteps[i](env.workDir, options);
    }

    if (options.resetHistory) {
      confirmHistoryReset(console);
      createAll(env.workDir, options);
    } else {
      YearMonth inProgress;
      const OutputTargets outputs = readLongOptions(params).outputs;
      if (processAndReport(env, options, *tables, outcome, inProgress) && outputs.any()) {
        const std::string echoPath = workPath(env.workDir, kHistoryFileNames[EchoHistory]);
        const ExportInput input{inProgress, historyModificationTime(echoPath)};
        const auto keep = filesToKeep(env.workDir, options.logFilePath);
        for (std::string& failure : writeOutputs(outputs, *tables, input, keep)) {
          outcome.messages.push_back(std::move(failure));
        }
      }
    }
  } catch (const ProgramExit& exit) {
    // Help has shown and cleared its screen; the other early ends leave it.
    if (exit.code != 0) console.display().snapshot(console.model());
    outcome.exitCode = exit.code;
    return outcome;
  }

  console.window(1, 1, 80, 25);
  console.textBackground(Black);
  console.display().snapshot(console.model());
  console.clrScr();
  outcome.exitCode = outcome.messages.empty() ? 0 : 1;
  return outcome;
}

}  // namespace ts
