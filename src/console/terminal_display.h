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

// Where the screen stands on a terminal of a given size. A terminal of 80 x 25
// or more shows rows 1 to 25 at its top left. One of 80 x 24 leaves out row
// 24 (the frame's bottom edge) and shows row 25, the status line, in its last
// row. A smaller one shows what fits of rows 1.. and asks in its last row to
// be enlarged.
struct TerminalLayout {
  int lines = ConsoleModel::kRows;
  int columns = ConsoleModel::kColumns;

  bool tooSmall() const { return columns < ConsoleModel::kColumns || lines < ConsoleModel::kRows - 1; }
  // The screen row (1 to 25) that terminal row t (from 1) shows; 0 for none.
  int screenRowAt(int terminalRow) const;
  // The terminal row (from 1) that shows a screen row; 0 when none does.
  int terminalRowOf(int screenRow) const;
  // The terminal row that asks to be enlarged; 0 when the terminal is large enough.
  int messageRow() const { return tooSmall() ? lines : 0; }
  // What that row says, with the terminal's size.
  std::string message() const;
};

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
  // Brings the screen up to date and rings the bell at once.
  void bell(const ConsoleModel& model) override { repaint(model); }

  // Shows the model's last screen, then ends full-screen output. When the
  // terminal kept its normal screen apart and the model is not blank, the
  // model's rows are printed there, so that what the screen last showed
  // stays readable. A terminal without a screen of its own keeps showing the
  // last screen, with the cursor below what it shows.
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
  void drawCell(int terminalRow, int terminalColumn, const Cell& cell);
  void drawSizeMessage();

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

  // What the terminal shows of each screen row, to repaint only the cells
  // that changed.
  std::array<std::array<Cell, ConsoleModel::kColumns>, ConsoleModel::kRows> shown_{};
  bool shownValid_ = false;
  TerminalLayout layout_{0, 0};
  int cursorVisible_ = -1;
  unsigned long bellsRung_ = 0;
  timespec lastRepaint_{};
  timespec lastCheck_{};
  unsigned changesPerCheck_ = 1;
  unsigned long repaints_ = 0;
};

}  // namespace ts
