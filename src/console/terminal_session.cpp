#include "console/terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

namespace ts {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kSignalCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);

// What a signal handler needs to put the terminal back. A handler can reach
// no run object, so this one record is process-wide; it is filled before the
// handlers are installed and only read by them.
struct SignalRestoreState {
  int fds[2] = {-1, -1};
  termios modes[2]{};
  volatile std::sig_atomic_t savedCount = 0;
  char leave[256]{};
  volatile std::sig_atomic_t leaveLength = 0;
  struct sigaction previous[kSignalCount]{};
  bool installed[kSignalCount]{};
  // Raw keys, put back when the program continues after a stop (Ctrl-Z).
  termios rawMode{};
  volatile std::sig_atomic_t rawModeSet = 0;
  struct sigaction previousContinue {};
  bool continueInstalled = false;
  // The resize handler, and whether SIGWINCH was held back before it.
  struct sigaction previousResize {};
  bool resizeInstalled = false;
  bool resizeHeldBefore = false;
};
SignalRestoreState gSignalRestore;

extern "C" void restoreAndReraise(int signal) {
  const int savedErrno = errno;
  SignalRestoreState& s = gSignalRestore;
  if (s.leaveLength > 0) {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, s.leave, static_cast<size_t>(s.leaveLength));
  }
  for (int i = 0; i < s.savedCount; ++i) ::tcsetattr(s.fds[i], TCSANOW, &s.modes[i]);
  // SA_RESETHAND has put back the default action, SA_NODEFER lets it act now.
  ::raise(signal);
  errno = savedErrno;
}

extern "C" void reapplyRawKeys(int) {
  const int savedErrno = errno;
  if (gSignalRestore.rawModeSet) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSignalRestore.rawMode);
  errno = savedErrno;
}

// Only interrupts the wait that lets the resize through.
extern "C" void noteResize(int) {}

// Blocks the handled signals while the restore record changes.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    sigaddset(&set, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void holdClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Read-only: a write to a standard output that was closed still fails.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

namespace {

// The terminal shows Unicode glyphs; curses needs a UTF-8 character type for
// that. Only the character type is set, so number formats stay as they are.
void useUtf8Characters() {
  auto utf8 = [] {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  };
  if (std::setlocale(LC_CTYPE, "") != nullptr && utf8()) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && utf8()) return;
  }
}

// Full-screen output when standard output is a terminal. The resize is
// caught before curses starts, so that curses leaves it to the program.
std::unique_ptr<TerminalDisplay> openTerminal(TerminalRestore& restore, sigset_t& waitMask, bool screenOnStandardError) {
  if (screenOnStandardError || !::isatty(STDOUT_FILENO)) return nullptr;
  useUtf8Characters();
  waitMask = restore.catchResize();
  return TerminalDisplay::open(stdout, stdin);
}

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

TerminalRestore::TerminalRestore() {
  holdClosedStandardStreams();
  SignalRestoreState& s = gSignalRestore;
  SignalBlock block;
  s.savedCount = 0;
  s.leaveLength = 0;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    termios mode{};
    if (::isatty(fd) && ::tcgetattr(fd, &mode) == 0) {
      s.fds[s.savedCount] = fd;
      s.modes[s.savedCount] = mode;
      s.savedCount = s.savedCount + 1;
    }
  }
  if (s.savedCount == 0) return;  // no terminal: nothing to put back on a signal
  for (int i = 0; i < kSignalCount; ++i) {
    s.installed[i] = false;
    struct sigaction previous {};
    if (::sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;  // stays ignored
    struct sigaction action {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    if (::sigaction(kSignals[i], &action, &s.previous[i]) == 0) s.installed[i] = true;
  }
}

void TerminalRestore::setLeaveSequence(const std::string& bytes) {
  SignalRestoreState& s = gSignalRestore;
  SignalBlock block;
  const std::size_t length = std::min(bytes.size(), sizeof s.leave);
  std::memcpy(s.leave, bytes.data(), length);
  s.leaveLength = static_cast<std::sig_atomic_t>(length);
}

void TerminalRestore::rawKeys() {
  termios mode{};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
  SignalRestoreState& s = gSignalRestore;
  SignalBlock block;
  s.rawMode = mode;
  s.rawModeSet = 1;
  if (!s.continueInstalled) {
    struct sigaction action {};
    action.sa_handler = reapplyRawKeys;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // a wait for keys wakes up and repaints the screen
    s.continueInstalled = ::sigaction(SIGCONT, &action, &s.previousContinue) == 0;
  }
}

sigset_t TerminalRestore::catchResize() {
  SignalRestoreState& s = gSignalRestore;
  sigset_t resize, before;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &resize, &before);
  if (!s.resizeInstalled) {
    s.resizeHeldBefore = sigismember(&before, SIGWINCH) == 1;
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the interrupted wait repaints
    s.resizeInstalled = ::sigaction(SIGWINCH, &action, &s.previousResize) == 0;
  }
  sigdelset(&before, SIGWINCH);
  return before;
}

void TerminalRestore::restore() {
  if (restored_) return;
  restored_ = true;
  SignalRestoreState& s = gSignalRestore;
  if (s.resizeInstalled) {
    ::sigaction(SIGWINCH, &s.previousResize, nullptr);
    s.resizeInstalled = false;
    if (!s.resizeHeldBefore) {
      sigset_t resize;
      sigemptyset(&resize);
      sigaddset(&resize, SIGWINCH);
      ::sigprocmask(SIG_UNBLOCK, &resize, nullptr);
    }
  }
  SignalBlock block;
  for (int i = 0; i < s.savedCount; ++i) ::tcsetattr(s.fds[i], TCSANOW, &s.modes[i]);
  s.savedCount = 0;
  s.leaveLength = 0;
  s.rawModeSet = 0;
  if (s.continueInstalled) ::sigaction(SIGCONT, &s.previousContinue, nullptr);
  s.continueInstalled = false;
  for (int i = 0; i < kSignalCount; ++i) {
    if (s.installed[i]) ::sigaction(kSignals[i], &s.previous[i], nullptr);
    s.installed[i] = false;
  }
}

void TerminalPauses::sleepMs(int milliseconds) {
  if (!hook_) {
    elsewhere_.sleepMs(milliseconds);
    return;
  }
  if (milliseconds <= 0) return;
  timespec end = monotonicNow();
  end.tv_sec += milliseconds / 1000;
  end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  for (;;) {
    const timespec now = monotonicNow();
    timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0) return;
    if (::ppoll(nullptr, 0, &left, &mask_) < 0 && errno == EINTR) {
      hook_();
    } else {
      return;
    }
  }
}

StandardConsole::StandardConsole(Sleeper& sleeper, bool screenOnStandardError)
    : terminal_(openTerminal(restore_, waitMask_, screenOnStandardError)),
      stream_(screenOnStandardError ? stderr : stdout),
      input_(STDIN_FILENO),
      keyboard_(input_),
      pauses_(sleeper),
      console_(terminal_ ? static_cast<Display&>(*terminal_) : static_cast<Display&>(stream_), keyboard_,
               pauses_) {
  if (terminal_) {
    restore_.setLeaveSequence(terminal_->leaveSequence());
    const auto repaint = [this] { terminal_->present(console_.model()); };
    input_.onInterrupted(repaint);
    input_.waitWithSignalMask(waitMask_);
    pauses_.wakeOnSignals(waitMask_, repaint);
  }
  restore_.rawKeys();
}

void StandardConsole::finish() {
  if (finished_) return;
  finished_ = true;
  if (terminal_) terminal_->finish(console_.model());
  restore_.restore();
}

}  // namespace ts
