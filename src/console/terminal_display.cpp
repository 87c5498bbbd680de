#define NCURSES_WIDECHAR 1

#include "console/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "console/cp437.h"
#include "console/snapshot.h"
#include "console/terminal_type.h"

namespace ts {
namespace {

// Repaint at most this often while output streams in; waits always repaint.
constexpr long kRepaintIntervalNs = 30L * 1000 * 1000;
// Reading the clock costs about as much as writing a short line into the
// model. While changes come in a close stream (within this time of each
// other), the clock is read on every second, fourth, ... change, up to every
// kMaxChangesPerCheck-th; a change after a pause is checked at once again.
constexpr long kStreamNs = 1000L * 1000;
constexpr unsigned kMaxChangesPerCheck = 8;

// The ANSI colour index of each of the eight base colours: the PC numbers
// blue and red, cyan and brown are swapped against the ANSI order.
constexpr short kAnsiIndex[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

timespec coarseNow() {
  timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // cheap enough to ask on every write
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return now;
}

long elapsedNs(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
}

// A terminfo string without its padding marks ("$<5>"), or empty.
std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

}  // namespace

TerminalColour terminalColour(int colour, int terminalColours) {
  colour &= 0x0F;
  const short base = kAnsiIndex[colour & 7];
  if (colour < 8) return {base, false};
  if (terminalColours >= 16) return {static_cast<short>(base + 8), false};
  return {base, true};
}

std::string leftoverScreenText(const ConsoleModel& model) {
  std::string text = screenSnapshot(model);
  text.pop_back();  // the snapshot's closing empty line
  return text;
}

std::unique_ptr<TerminalDisplay> TerminalDisplay::open(std::FILE* out, std::FILE* in,
                                                       const char* terminalType) {
  if (!terminalCanShowScreen(terminalType, fileno(out))) return nullptr;
  ::screen* s = newterm(terminalType, out, in);
  if (s == nullptr) return nullptr;
  set_term(s);
  return std::unique_ptr<TerminalDisplay>(new TerminalDisplay(out, s));
}

TerminalDisplay::TerminalDisplay(std::FILE* out, ::screen* s) : out_(out), screen_(s) {
  // Pending input must not hold back the screen: the program reads the keys itself.
  typeahead(-1);
  nonl();
  noecho();
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors() && start_color() == OK) {
    hasColour_ = true;
    terminalColours_ = COLORS;
    colourPairs_ = COLOR_PAIRS;
  }
  const std::string enter = capability("smcup");
  alternateScreen_ = !enter.empty();
  leaveSequence_ = capability("sgr0") + capability("cnorm") + capability("rmcup");
  // Glyphs the terminal's character set cannot show in one cell become "?".
  for (int b = 0; b < 256; ++b) {
    const auto glyph = static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(b)));
    glyphs_[b] = (glyph < 0x80 || wcwidth(glyph) == 1) ? glyph : L'?';
  }
  lastRepaint_ = coarseNow();
  lastCheck_ = lastRepaint_;
}

TerminalDisplay::~TerminalDisplay() {
  if (screen_ == nullptr) return;
  endwin();
  delscreen(screen_);
}

void TerminalDisplay::finish(const ConsoleModel& model) {
  if (screen_ == nullptr) return;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  if (!alternateScreen_) return;  // the terminal still shows the last screen
  const std::string text = leftoverScreenText(model);
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void TerminalDisplay::changed(const ConsoleModel& model) {
  if (++changesSinceCheck_ < changesPerCheck_) return;
  changesSinceCheck_ = 0;
  const timespec now = coarseNow();
  changesPerCheck_ = elapsedNs(lastCheck_, now) < kStreamNs ? std::min(2 * changesPerCheck_, kMaxChangesPerCheck) : 1;
  lastCheck_ = now;
  if (elapsedNs(lastRepaint_, now) >= kRepaintIntervalNs) repaint(model);
}

short TerminalDisplay::colourPair(short foreground, short background) {
  short& pair = pairs_[static_cast<std::size_t>(foreground * 16 + background)];
  if (pair == 0 && nextPair_ < colourPairs_ && nextPair_ < 256) {
    if (init_pair(nextPair_, foreground, background) == OK) pair = nextPair_++;
  }
  return pair;  // 0 (the terminal's default colours) once all pairs are taken
}

void TerminalDisplay::followTerminalSize() {
  winsize size{};
  if (::ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
  }
  if (LINES != shownLines_ || COLS != shownColumns_) {
    shownLines_ = LINES;
    shownColumns_ = COLS;
    shownValid_ = false;
    clearok(curscr, TRUE);
  }
}

void TerminalDisplay::repaint(const ConsoleModel& model) {
  if (screen_ == nullptr) return;
  ++repaints_;
  followTerminalSize();
  // A terminal smaller than the screen shows the part that fits.
  const int rows = std::min(ConsoleModel::kRows, LINES);
  const int columns = std::min(ConsoleModel::kColumns, COLS);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell cell = model.cell(c + 1, r + 1);
      Cell& shown = shown_[r][c];
      if (shownValid_ && cell == shown) continue;
      shown = cell;
      attr_t attributes = A_NORMAL;
      short pair = 0;
      if (hasColour_) {
        const TerminalColour fg = terminalColour(cell.fg, terminalColours_);
        const TerminalColour bg = terminalColour(cell.bg, terminalColours_);
        if (fg.bold) attributes |= A_BOLD;
        pair = colourPair(fg.index, bg.index);
      } else {
        if (cell.fg >= 8) attributes |= A_BOLD;
        if (cell.bg != Black) attributes |= A_REVERSE;
      }
      const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
      cchar_t out;
      setcchar(&out, text, attributes, pair, nullptr);
      mvwadd_wchnstr(stdscr, r, c, &out, 1);
    }
  }
  shownValid_ = true;

  // The cursor where the model has it, hidden when that lies off the terminal.
  const int cursorRow = model.windowTop() + model.whereY() - 2;
  const int cursorColumn = model.windowLeft() + model.whereX() - 2;
  const int visible = cursorRow < rows && cursorColumn < columns ? 1 : 0;
  if (visible != cursorVisible_) {
    curs_set(visible);
    cursorVisible_ = visible;
  }
  if (visible) wmove(stdscr, cursorRow, cursorColumn);
  wnoutrefresh(stdscr);
  doupdate();
  if (model.bells() != bellsRung_) {
    bellsRung_ = model.bells();
    ::beep();
  }
  lastRepaint_ = coarseNow();
}

}  // namespace ts
