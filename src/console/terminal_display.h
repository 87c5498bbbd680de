// Standard output is a terminal: the console model shown full-screen, cell
// for cell, at the terminal's top left, through ncursesw.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "console/console_model.h"
#include "console/platform.h"

struct screen;  // the curses screen (SCREEN)

namespace ts {

// How a colour number (0 to 15) is shown: a terminal colour index and
// whether bold must stand in for brightness (on terminals with 8 colours).
struct TerminalColour {
  short index = 0;
  bool bold = false;
  bool operator==(const TerminalColour&) const = default;
};
TerminalColour terminalColour(int colour, int terminalColours);

// The text shown in place of the screen once full-screen output has ended:
// the rows as UTF-8 without trailing blanks, trailing empty rows left out;
// empty for a blank screen.
std::string leftoverScreenText(const ConsoleModel& model);

class TerminalDisplay : public Display {
 public:
  // Starts full-screen output on out. The terminal type comes from TERM
  // unless given. Empty when the terminal cannot be driven.
  static std::unique_ptr<TerminalDisplay> open(std::FILE* out, std::FILE* in,
                                               const char* terminalType = nullptr);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Repaints only when the last repaint is long enough ago; in a close
  // stream of changes, looks at the clock on every few changes only.
  void changed(const ConsoleModel& model) override;
  void present(const ConsoleModel& model) override { repaint(model); }
  void snapshot(const ConsoleModel& model) override { repaint(model); }

  // Ends full-screen output. When the terminal kept its normal screen apart
  // and the model is not blank, the model's rows are printed there, so that
  // what the screen last showed stays readable.
  void finish(const ConsoleModel& model);

  // The bytes that put the terminal back to normal output (attributes,
  // cursor, normal screen), for a signal handler that cannot call curses.
  const std::string& leaveSequence() const { return leaveSequence_; }

  unsigned long repaints() const { return repaints_; }

 private:
  TerminalDisplay(std::FILE* out, ::screen* screen);
  void repaint(const ConsoleModel& model);
  void followTerminalSize();
  short colourPair(short foreground, short background);

  std::FILE* out_;
  ::screen* screen_;
  bool alternateScreen_ = false;
  bool hasColour_ = false;
  int terminalColours_ = 0;
  int colourPairs_ = 0;
  short nextPair_ = 1;
  std::array<short, 256> pairs_{};  // by foreground * 16 + background; 0 = none yet
  std::array<wchar_t, 256> glyphs_{};
  std::string leaveSequence_;

  // What the terminal shows, to repaint only the cells that changed.
  std::array<std::array<Cell, ConsoleModel::kColumns>, ConsoleModel::kRows> shown_{};
  bool shownValid_ = false;
  int shownLines_ = 0, shownColumns_ = 0;
  int cursorVisible_ = -1;
  unsigned long bellsRung_ = 0;
  timespec lastRepaint_{};
  timespec lastCheck_{};
  unsigned changesPerCheck_ = 1;
  unsigned changesSinceCheck_ = 0;
  unsigned long repaints_ = 0;
};

}  // namespace ts
