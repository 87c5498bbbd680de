// Turns a stream of input bytes (a raw terminal or a pipe) into PC keys:
// UTF-8 characters become their code page 437 codes, CR / LF / CR LF is one
// Enter, and the ANSI sequences of the cursor and editing keys get their PC
// scan codes.
#pragma once

#include <cstddef>
#include <string>

#include "console/platform.h"

namespace ts {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, waiting for it; -1 at the end of input.
  virtual int get() = 0;
  // The next byte if one arrives within the given time, without taking it; -1 otherwise.
  virtual int peek(int timeoutMs) = 0;
  // True when get() would not wait (a byte is there or the input has ended).
  virtual bool ready() = 0;
  // Waits until get() would not wait.
  virtual void waitReady() = 0;
};

class StreamKeyboard : public Keyboard {
 public:
  explicit StreamKeyboard(ByteSource& source) : source_(source) {}
  bool keyPressed() override;
  void waitForKeyAvailable() override;
  Key readKey() override;
  bool atEnd() override;

 private:
  // Skips an LF that directly follows a CR; true when a byte is ready.
  bool skipLineFeedAfterReturn(bool wait);
  Key decodeEscape();
  Key decodeUtf8(int lead);

  ByteSource& source_;
  bool lastWasReturn_ = false;
  bool ended_ = false;
};

// Bytes from memory, for tests and scripted input.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int get() override { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }
  int peek(int) override { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : -1; }
  bool ready() override { return true; }
  void waitReady() override {}
  std::size_t consumed() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace ts
