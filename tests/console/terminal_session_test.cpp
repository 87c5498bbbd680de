// The waits on a terminal: a signal that the program holds back (a resize)
// interrupts only a wait and calls its hook there, also when it arrived
// before the wait began.
#include "console/terminal_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "console/memory_platform.h"
#include "console/real_platform.h"

namespace ts {
namespace {

// Holds SIGUSR1 back with a handler that does nothing, as the resize is.
class HeldSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &oldAction_);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &held, &oldMask_);
    waitMask_ = oldMask_;
    sigdelset(&waitMask_, SIGUSR1);
  }
  void TearDown() override {
    ::sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    ::sigaction(SIGUSR1, &oldAction_, nullptr);
  }
  struct sigaction oldAction_ {};
  sigset_t oldMask_{}, waitMask_{};
};

TEST_F(HeldSignal, ASignalBeforeAKeyWaitWakesItAndCallsTheHook) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdByteSource source(fds[0]);
  source.waitWithSignalMask(waitMask_);
  int hooks = 0;
  source.onInterrupted([&] {
    // The repaint; then a key arrives.
    ++hooks;
    ASSERT_EQ(::write(fds[1], "k", 1), 1);
  });
  ::raise(SIGUSR1);  // held back until the wait
  EXPECT_EQ(hooks, 0);
  ::alarm(10);  // a wait that misses the signal would never end
  EXPECT_EQ(source.get(), 'k');
  ::alarm(0);
  EXPECT_EQ(hooks, 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(HeldSignal, ASignalDuringAPauseCallsTheHookAndThePauseLastsItsTime) {
  RecordingSleeper elsewhere;
  TerminalPauses pauses(elsewhere);
  int hooks = 0;
  pauses.wakeOnSignals(waitMask_, [&] { ++hooks; });
  ::raise(SIGUSR1);
  const auto start = std::chrono::steady_clock::now();
  pauses.sleepMs(40);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(hooks, 1);
  EXPECT_GE(took, std::chrono::milliseconds(40));
  EXPECT_TRUE(elsewhere.pauses.empty());
}

TEST(TerminalPauses, WithoutATerminalTheGivenSleeperPauses) {
  RecordingSleeper elsewhere;
  TerminalPauses pauses(elsewhere);
  pauses.sleepMs(800);
  EXPECT_EQ(elsewhere.pauses, (std::vector<int>{800}));
}

}  // namespace
}  // namespace ts
