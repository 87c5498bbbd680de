// The console on the process's standard streams: full-screen terminal output
// when standard output is a terminal, screen snapshots as text otherwise;
// raw keys when standard input is a terminal, its bytes as keys otherwise.
// The terminal is put back on every way out: finish(), the destructor and
// the terminating signals.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/real_platform.h"
#include "console/terminal_display.h"

namespace ts {

// Saves the terminal modes of standard input and output, installs handlers
// that restore them (and leave full-screen output) on SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGABRT before the signal takes its default action,
// and restores everything when done.
class TerminalRestore {
 public:
  TerminalRestore();
  ~TerminalRestore() { restore(); }
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Bytes a signal handler writes to standard output to leave full-screen output.
  void setLeaveSequence(const std::string& bytes);
  // Standard input as raw keys: no line editing, no echo; Ctrl-C still signals.
  void rawKeys();
  // Puts the saved modes back and the previous signal handlers.
  void restore();

 private:
  bool restored_ = false;
};

class StandardConsole {
 public:
  // With screenOnStandardError the screen is never shown full-screen: its
  // snapshots go to standard error, standard output being left to the data.
  explicit StandardConsole(Sleeper& sleeper, bool screenOnStandardError = false);
  ~StandardConsole() { finish(); }
  StandardConsole(const StandardConsole&) = delete;
  StandardConsole& operator=(const StandardConsole&) = delete;

  Console& console() { return console_; }
  // Ends full-screen output and restores the terminal; what the run left on
  // the screen stays readable there. Called again, it does nothing.
  void finish();

 private:
  TerminalRestore restore_;
  std::unique_ptr<TerminalDisplay> terminal_;
  StreamDisplay stream_;
  FdByteSource input_;
  StreamKeyboard keyboard_;
  Console console_;
  bool finished_ = false;
};

}  // namespace ts
