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
constexpr unsigned kMaxChangesPerCheck = 32;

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

// A terminfo string without its padding marks ("$<5>").
std::string withoutPadding(const char* value) {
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

// A terminfo string capability without its padding marks, or empty.
std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return withoutPadding(value);
}

}  // namespace

TerminalColour terminalColour(int colour, int terminalColours) {
  colour &= 0x0F;
  const short base = kAnsiIndex[colour & 7];
  if (colour < 8) return {base, false};
  if (terminalColours >= 16) return {static_cast<short>(base + 8), false};
  return {base, true};
}

int TerminalLayout::screenRowAt(int terminalRow) const {
  if (terminalRow < 1 || terminalRow > lines || terminalRow == messageRow()) return 0;
  if (!tooSmall() && lines == ConsoleModel::kRows - 1) {
    // 80 x 24: the status line in the last row, the frame's bottom edge left out.
    return terminalRow == lines ? ConsoleModel::kRows : terminalRow;
  }
  return terminalRow <= ConsoleModel::kRows ? terminalRow : 0;
}

int TerminalLayout::terminalRowOf(int screenRow) const {
  for (int t = 1; t <= std::min(lines, ConsoleModel::kRows); ++t) {
    if (screenRowAt(t) == screenRow) return t;
  }
  return 0;
}

std::string TerminalLayout::message() const {
  return "enlarge the terminal to 80 x 25 (now " + std::to_string(columns) + " x " + std::to_string(lines) + ")";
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
  // The last screen (often the final clear) reaches the terminal before it
  // is put back, also where nothing keeps it apart from the normal screen.
  repaint(model);
  // Leaving curses on a colour terminal erases the last row in the default
  // colours unless those are the terminal's own; on a terminal without a
  // screen of its own that row is the status line of the kept screen.
  if (!alternateScreen_ && hasColour_) use_default_colors();
  endwin();
  std::string after;
  if (alternateScreen_) {
    after = leftoverScreenText(model);
  } else {
    // The terminal still shows the last screen, and leaving put the cursor in
    // its last row. The cursor goes to the row below the last one that shows
    // anything (the top left of a blank screen), so that what follows the
    // program overwrites nothing; below a full screen it scrolls one row.
    int last = 0;
    for (int t = 1; t <= std::min(layout_.lines, ConsoleModel::kRows); ++t) {
      const int r = layout_.screenRowAt(t);
      for (int c = 1; r != 0 && c <= std::min(ConsoleModel::kColumns, layout_.columns); ++c) {
        const std::uint8_t ch = model.cell(c, r).ch;
        if (ch != ' ' && ch != 0) last = t;
      }
    }
    if (layout_.messageRow() != 0) last = layout_.messageRow();
    const char* move = tigetstr("cup");
    if (move != nullptr && move != reinterpret_cast<char*>(-1)) {
      after = withoutPadding(tiparm(move, std::min(last, layout_.lines - 1), 0));
      if (last >= layout_.lines) after += "\r\n";
    }
  }
  delscreen(screen_);
  screen_ = nullptr;
  std::fwrite(after.data(), 1, after.size(), out_);
  std::fflush(out_);
}

void TerminalDisplay::changed(const ConsoleModel& model) {
  const timespec now = coarseNow();
  changesPerCheck_ = elapsedNs(lastCheck_, now) < kStreamNs ? std::min(2 * changesPerCheck_, kMaxChangesPerCheck) : 1;
  changesToPassOver = changesPerCheck_ - 1;  // the console counts these down without a call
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
  if (LINES != layout_.lines || COLS != layout_.columns) {
    layout_ = TerminalLayout{LINES, COLS};
    shownValid_ = false;
    werase(stdscr);
    clearok(curscr, TRUE);
    drawSizeMessage();
  }
}

void TerminalDisplay::drawCell(int terminalRow, int terminalColumn, const Cell& cell) {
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
  mvwadd_wchnstr(stdscr, terminalRow - 1, terminalColumn - 1, &out, 1);
}

// The terminal's last row, in the status line's colours, in place of row 25.
void TerminalDisplay::drawSizeMessage() {
  const int row = layout_.messageRow();
  if (row == 0) return;
  const std::string text = layout_.message();
  for (int c = 1; c <= layout_.columns; ++c) {
    const auto ch = static_cast<std::uint8_t>(c <= static_cast<int>(text.size()) ? text[c - 1] : ' ');
    drawCell(row, c, Cell{ch, Black, LightGrey});
  }
}

void TerminalDisplay::repaint(const ConsoleModel& model) {
  if (screen_ == nullptr) return;
  ++repaints_;
  followTerminalSize();
  // Each shown screen row, as far as it fits.
  const int columns = std::min(ConsoleModel::kColumns, layout_.columns);
  for (int t = 1; t <= std::min(layout_.lines, ConsoleModel::kRows); ++t) {
    const int r = layout_.screenRowAt(t);
    if (r == 0) continue;
    for (int c = 1; c <= columns; ++c) {
      const Cell cell = model.cell(c, r);
      Cell& shown = shown_[r - 1][c - 1];
      if (shownValid_ && cell == shown) continue;
      shown = cell;
      drawCell(t, c, cell);
    }
  }
  shownValid_ = true;

  // The cursor where the model has it, hidden when that is not shown.
  const int cursorRow = layout_.terminalRowOf(model.windowTop() + model.whereY() - 1);
  const int cursorColumn = model.windowLeft() + model.whereX() - 1;
  const int visible = cursorRow != 0 && cursorColumn <= columns ? 1 : 0;
  if (visible != cursorVisible_) {
    curs_set(visible);
    cursorVisible_ = visible;
  }
  if (visible) wmove(stdscr, cursorRow - 1, cursorColumn - 1);
  wnoutrefresh(stdscr);
  doupdate();
  // Each bell once, after what was written before it is on the screen.
  while (bellsRung_ < model.bells()) {
    ++bellsRung_;
    ::beep();
  }
  std::fflush(out_);
  lastRepaint_ = coarseNow();
}

}  // namespace ts
