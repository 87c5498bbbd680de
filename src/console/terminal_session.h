// The console on the process's standard streams: full-screen terminal output
// when standard output is a terminal, screen snapshots as text otherwise;
// raw keys when standard input is a terminal, its bytes as keys otherwise.
// The terminal is put back on every way out: finish(), the destructor and
// the terminating signals.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/real_platform.h"
#include "console/terminal_display.h"

namespace ts {

// A closed standard descriptor gets /dev/null, opened read-only, so that no
// file the program opens later takes its number (and is read as keys or
// written as screen or output), while writes to it still fail as on the
// closed one.
void holdClosedStandardStreams();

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
  // A resized terminal (SIGWINCH) is held back while the program works and
  // interrupts only the waits, which take the returned signal mask.
  sigset_t catchResize();
  // Puts the saved modes back and the previous signal handlers.
  void restore();

 private:
  bool restored_ = false;
};

// The alert pauses on a terminal: a resize during one repaints at once.
class TerminalPauses : public Sleeper {
 public:
  explicit TerminalPauses(Sleeper& elsewhere) : elsewhere_(elsewhere) {}
  // From now on the pauses are waits with this signal mask, calling the
  // hook whenever a signal interrupts them.
  void wakeOnSignals(const sigset_t& mask, std::function<void()> hook) {
    mask_ = mask;
    hook_ = std::move(hook);
  }
  void sleepMs(int milliseconds) override;

 private:
  Sleeper& elsewhere_;
  sigset_t mask_{};
  std::function<void()> hook_;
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
  sigset_t waitMask_{};  // the signal mask of the waits on a terminal
  std::unique_ptr<TerminalDisplay> terminal_;
  StreamDisplay stream_;
  FdByteSource input_;
  StreamKeyboard keyboard_;
  TerminalPauses pauses_;
  Console console_;
  bool finished_ = false;
};

}  // namespace ts
