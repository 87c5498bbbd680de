#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  ts::holdClosedStandardStreams();

  // --help, --version and outputs alone: no screen, no keyboard.
  try {
    if (auto answered = ts::runWithoutScreen(params, fileDates, "", stdout, &clock)) {
      for (const std::string& message : answered->messages) std::fprintf(stderr, "p_zrt: %s\n", message.c_str());
      return answered->exitCode;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "p_zrt: %s\n", failure.what());
    return 1;
  }

  // A relative log path is completed with the current directory; without
  // it the run would read (and empty) some other file, so it stops.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr || cwd[0] != '/') {
    std::fprintf(stderr, "p_zrt: cannot find the current directory: %s\n",
                 cwd ? "it is not reachable" : std::strerror(errno));
    std::free(cwd);
    return 1;
  }
  const std::string currentDirectory = cwd;
  std::free(cwd);

  // An output on standard output sends the screen's snapshots to standard error.
  ts::StandardConsole standard(sleeper, ts::readLongOptions(params).outputs.toStandardOutput());

  ts::RunOutcome outcome;
  try {
    ts::RunEnvironment env{standard.console(), clock, fileDates, currentDirectory, ""};
    // Said at once, also while the screen is up: the terminal may be in raw mode.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    env.lockWait.notice = [terminal](const std::string& text) {
      std::fprintf(stderr, "p_zrt: %s%s", text.c_str(), terminal ? "\r\n" : "\n");
      std::fflush(stderr);
    };
    outcome = ts::runProgram(params, env);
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
  for (const std::string& note : outcome.notes) std::fprintf(stderr, "p_zrt: %s\n", note.c_str());
  for (const std::string& message : outcome.messages) std::fprintf(stderr, "p_zrt: %s\n", message.c_str());
  return outcome.exitCode;
}
