#include "driver/run_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "console/console_routines.h"
#include "driver/command_line.h"
#include "driver/outputs.h"
#include "driver/program_exit.h"
#include "log/log_pass.h"
#include "reports/bulletins.h"
#include "reports/status_screen.h"
#include "reports/summary.h"
#include "store/commit.h"
#include "store/directory_lock.h"
#include "store/log_cut.h"
#include "store/file_ops.h"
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

bool saveAllowed(const RunOptions& o) { return o.processLog && !o.testRun && !o.keepLog; }

// Everything after the reset check: load, process, report, store.
// Returns false when the run stopped early (a damaged history, a log that
// cannot be opened).
bool processAndReport(const RunEnvironment& env, RunOptions& options, StatisticsTables& tables,
                      RunOutcome& outcome, FileOps& ops, DirectoryLock& lock) {
  Console& console = env.console;
  if (!options.processLog) options.keepLog = true;
  if (options.testRun) forceTestRun(options);

  for (const HistoryFile& file : kHistoryFiles) {
    if (auto failure = loadHistory(file, env.workDir, tables, options, console, ops)) {
      outcome.messages.push_back(*failure + "; nothing was saved and the log was kept");
      return false;
    }
  }

  LogPassResult pass;
  const std::string echoHistoryPath = workPath(env.workDir, kHistoryFileNames[EchoHistory]);
  // The months (and the date the save gives the history) never go by a date
  // later than the clock.
  const DatesNoLaterThanClock fileDates(env.fileDates, env.clock.now().instant);
  struct PassOnNotes {
    const DatesNoLaterThanClock& dates;
    RunOutcome& outcome;
    ~PassOnNotes() { outcome.notes.insert(outcome.notes.end(), dates.notes().begin(), dates.notes().end()); }
  } passOnNotes{fileDates, outcome};
  if (!options.processLog) readHistoryDate(tables, fileDates, echoHistoryPath);
  // A log that could not be emptied would be counted again by the next run:
  // it is found before the pass, and then nothing is stored. One that is not
  // a regular file (a fifo, a device) is not even read: what a storing run
  // takes from it could never be removed, and a device may never end.
  bool store = false;
  if (options.processLog) {
    rollOverMonth(tables, options, fileDates, echoHistoryPath);
    store = saveAllowed(options);
    struct stat st {};
    const int found = store ? ops.stat(options.logFilePath, st) : -ENOENT;
    if (found == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      outcome.messages.push_back("cannot empty the log " + options.logFilePath +
                                 ": it is not a regular file; nothing was read or saved");
      return false;
    }
    // A missing log or a directory is left to the pass, which cannot open it.
    if (store && found != -ENOENT && !(found == 0 && S_ISDIR(st.st_mode))) {
      if (auto failure = checkLogCanBeCut(ops, options.logFilePath)) {
        outcome.messages.push_back(*failure + "; nothing was saved and the log was kept");
        store = false;
      }
    }
    // A storing run counts whole lines only; a line still being written
    // stays in the log for the next run.
    ReadSettings reading;
    reading.wholeLinesOnly = store;
    pass = runLogPass(tables, options, console, env.workDir, reading);
    if (!pass.opened) {
      outcome.messages.push_back("cannot open the log " + options.logFilePath + ": " + pass.openError +
                                 "; nothing was saved");
      return false;
    }
  }

  if (options.displayStatus) {
    // A run that will not save does not keep others waiting at its key.
    if (!store) lock.release();
    showSummary(console, options, env.clock, tables);
  }

  if (store) {
    HistorySave save(env.workDir, ops);
    if (const auto time = tables.months.historySaveTime()) save.setEchoHistoryTime(*time);
    for (const HistoryFile& file : kHistoryFiles) {
      if (saveAllowed(options)) save.save(file, tables, options, console);
    }
    if (!options.keepLog) {
      save.cutLog(LogCut{options.logFilePath, pass.file, pass.counted, pass.countedSum});
    }
    save.archive(tables, ArchiveRun{env.clock.now().instant, options.logFilePath, options.keepLog ? 0 : pass.counted});
    // Also after a save that could not even open its file: that is a failure too.
    if (auto failure = save.commit()) outcome.messages.push_back(*failure);
  }

  if (options.createBulletins) {
    if (auto failure = lock.acquire()) {
      outcome.messages.push_back(*failure + "; no bulletins were written");
      return true;
    }
    writeBulletins(tables, env.workDir);
  }
  return true;
}

}  // namespace

bool fileExists(const std::string& path) { return historyFileUsable(path); }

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
      "  --post=DIR     post the month's report as an echomail packet into DIR\n"
      "  --post-area=TAG       the echo to post to (needed with --post)\n"
      "  --post-from=ADDRESS   zone:net/node[.point] the report comes from\n"
      "                        (default: the first own address of the history)\n"
      "  --post-to=ADDRESS     the packet's destination (default: the from address)\n"
      "  --post-password=WORD  packet password, at most 8 characters\n"
      "  --post-origin=TEXT    origin line text\n"
      "                        (default: Tallyscribe echomail statistics)\n"
      "FILE - is standard output. With DOS options the files are written at the\n"
      "end of the run; given alone they are made from the stored history.\n";
  return text;
}

std::optional<RunOutcome> runWithoutScreen(const std::vector<std::string>& params, const FileDates& fileDates,
                                           const std::string& workDir, std::FILE* out, const Clock* clock) {
  const LongOptions longOptions = readLongOptions(params);
  if (!longOptions.allValid) return std::nullopt;  // the run reports the invalid option
  RunOutcome outcome;
  if (longOptions.help || longOptions.version) {
    const std::string text = longOptions.help ? helpText() : "p_zrt (Tallyscribe) " + std::string(kVersion) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) outcome.exitCode = 1;
    return outcome;
  }
  if (!longOptions.onlyLong) return std::nullopt;
  const OutputsOutcome written =
      writeOutputsFromHistory(longOptions.outputs, fileDates, workDir, longOptions.post, clock);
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
  PosixFileOps posix;
  FileOps& ops = env.fileOps ? *env.fileOps : posix;
  // One run at a time in a directory; an interrupted save is completed (or
  // undone) before anything else, each time the lock is taken. The lock is
  // let go before the outputs.
  DirectoryLock lock(env.workDir, env.lockWait);
  const auto lockAndRecover = [&]() -> std::optional<std::string> {
    if (auto failure = lock.acquire()) return failure;
    return recoverHistory(env.workDir, ops, &outcome.messages);
  };
  if (auto failure = lockAndRecover()) {
    outcome.messages.push_back(*failure);
    outcome.exitCode = 1;
    return outcome;
  }
  try {
    parseCommandLine(params, env.currentDirectory, options, console);
    if (options.showHelp) {
      lock.release();
      printHelp(console);
    }
    options.logFilePath = options.logPathArgument;
    drawStatusScreen(console, options, env.clock, tables->runDate);

    for (int i = 0; i < 4; ++i) {
      const std::string name(kHistoryFileNames[i]);
      options.historyPresent[i] = findHistoryFile(name, workPath(env.workDir, name), options, console);
    }
    std::array<bool, 4> missing{};
    for (int i = 0; i < 4; ++i) missing[i] = !options.historyPresent[i];
    if (missing != std::array<bool, 4>{}) {
      if (auto failure = createHistoryFiles(env.workDir, missing, options, ops)) {
        outcome.messages.push_back(*failure);
        throw ProgramExit{1};
      }
    }

    if (options.resetHistory) {
      // Not locked while the operator answers; another run may have saved
      // meanwhile, so the recovery runs again once the lock is back.
      lock.release();
      confirmHistoryReset(console);
      if (auto failure = lockAndRecover()) {
        outcome.messages.push_back(*failure);
        throw ProgramExit{1};
      }
      if (auto failure = createHistoryFiles(env.workDir, {true, true, true, true}, options, ops)) {
        outcome.messages.push_back(*failure);
      }
    } else {
      const LongOptions longOptions = readLongOptions(params);
      const OutputTargets& outputs = longOptions.outputs;
      if (processAndReport(env, options, *tables, outcome, ops, lock) && (outputs.any() || longOptions.post.enabled())) {
        const std::string echoPath = workPath(env.workDir, kHistoryFileNames[EchoHistory]);
        ExportInput input{monthInProgress(*tables), env.fileDates.modificationTime(echoPath), std::nullopt};
        if (!outputs.html.empty()) input.archive = archiveForPage(env.workDir, outcome.messages);
        const auto keep = filesToKeep(env.workDir, options.logFilePath);
        lock.release();
        for (std::string& failure : writeOutputs(outputs, *tables, input, keep)) {
          outcome.messages.push_back(std::move(failure));
        }
        // The report packet, from the tables as the run leaves them.
        if (longOptions.post.enabled()) {
          if (auto failure = writePost(longOptions.post, *tables, env.clock.now())) {
            outcome.messages.push_back(std::move(*failure));
          }
        }
      }
    }
  } catch (const ProgramExit& exit) {
    // Help has shown and cleared its screen; the other early ends leave it.
    if (exit.code != 0) console.display().snapshot(console.model());
    // A note of the recovery (the archive) still makes it a failed run.
    outcome.exitCode = exit.code != 0 || outcome.messages.empty() ? exit.code : 1;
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
