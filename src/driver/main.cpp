#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "console/real_platform.h"
#include "console/terminal_session.h"
#include "driver/command_line.h"
#include "driver/run_sequence.h"

int main(int argc, char** argv) {
  ts::RealClock clock;
  ts::RealSleeper sleeper;
  ts::RealFileDates fileDates;
  const std::vector<std::string> params(argv + 1, argv + argc);

  // --help, --version and outputs alone: no screen, no keyboard.
  try {
    if (auto answered = ts::runWithoutScreen(params, fileDates, clock, "", stdout)) {
      for (const std::string& message : answered->messages) std::fprintf(stderr, "p_zrt: %s\n", message.c_str());
      return answered->exitCode;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "p_zrt: %s\n", failure.what());
    return 1;
  }

  // An output on standard output sends the screen's snapshots to standard error.
  ts::StandardConsole standard(sleeper, ts::readLongOptions(params).outputs.toStandardOutput());
  char cwd[PATH_MAX];
  const std::string currentDirectory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";

  ts::RunOutcome outcome;
  try {
    outcome = ts::runProgram(params, ts::RunEnvironment{standard.console(), clock, fileDates, currentDirectory, ""});
  } catch (const std::exception& failure) {
    standard.finish();
    std::fprintf(stderr, "p_zrt: %s\n", failure.what());
    return 1;
  } catch (...) {
    standard.finish();
    std::fprintf(stderr, "p_zrt: unexpected failure\n");
    return 1;
  }
  // Messages go to standard error only once the screen is restored.
  standard.finish();
  for (const std::string& message : outcome.messages) std::fprintf(stderr, "p_zrt: %s\n", message.c_str());
  return outcome.exitCode;
}
