#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/real_platform.h"
#include "driver/run_sequence.h"

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  char cwd[PATH_MAX];
  std::string currentDirectory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";

  ts::RealClock clock;
  ts::RealSleeper sleeper;
  ts::RealFileDates fileDates;
  ts::FdByteSource input(STDIN_FILENO);
  ts::StreamKeyboard keyboard(input);
  ts::StreamDisplay display(stdout);
  ts::Console console(display, keyboard, sleeper);

  const ts::RunOutcome outcome =
      ts::runProgram(params, ts::RunEnvironment{console, clock, fileDates, currentDirectory, ""});
  for (const std::string& message : outcome.messages) std::fprintf(stderr, "p_zrt: %s\n", message.c_str());
  return outcome.exitCode;
}
