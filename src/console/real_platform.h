// The real platform services: system clock, sleeping, file dates, standard
// input as keys, and the displays for a terminal or a plain stream.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "console/key_decoder.h"
#include "console/platform.h"

namespace ts {

class RealClock : public Clock {
 public:
  CalendarDate today() const override;
  LocalTime now() const override;
};

class RealSleeper : public Sleeper {
 public:
  void sleepMs(int milliseconds) override;
};

class RealFileDates : public FileDates {
 public:
  std::optional<LocalTime> modificationTime(const std::string& path) const override;
};

// Bytes from a file descriptor (standard input).
class FdByteSource : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  int get() override;
  int peek(int timeoutMs) override;
  bool ready() override;
  void waitReady() override;
  // Called when a signal interrupts a wait for input (a resized terminal, a
  // continued program), so the screen can be brought up to date.
  void onInterrupted(std::function<void()> hook) { interrupted_ = std::move(hook); }
  // Every wait for input takes the signal mask given here (signals that are
  // held back otherwise, such as a resize, then interrupt the wait and only
  // the wait), so that none can arrive just before it and go unnoticed.
  void waitWithSignalMask(const sigset_t& mask) {
    waitMask_ = mask;
    hasWaitMask_ = true;
  }

 private:
  bool fill(int timeoutMs);  // true when a byte is buffered or the input ended
  int waitForInput(int timeoutMs);
  void interrupted() {
    if (interrupted_) interrupted_();
  }
  std::function<void()> interrupted_;
  sigset_t waitMask_{};
  bool hasWaitMask_ = false;
  int fd_;
  unsigned char buffer_[256];
  int size_ = 0, pos_ = 0;
  bool ended_ = false;
};

// Standard output is not a terminal: snapshots of the screen as UTF-8 text.
class StreamDisplay : public Display {
 public:
  explicit StreamDisplay(std::FILE* out) : out_(out) {}
  void changed(const ConsoleModel&) override {}
  void present(const ConsoleModel&) override {}
  void snapshot(const ConsoleModel& model) override;

 private:
  std::FILE* out_;
};

}  // namespace ts
