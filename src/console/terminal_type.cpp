#include "console/terminal_type.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace ts {

bool terminalCanShowScreen(const char* terminalType, int fd) {
  int status = 0;
  TERMINAL* const previous = cur_term;
  if (setupterm(terminalType, fd, &status) != OK) {
    set_curterm(previous);
    return false;
  }
  char* const moveCursor = tigetstr("cup");
  const bool addressable = moveCursor != nullptr && moveCursor != reinterpret_cast<char*>(-1) &&
                           tigetflag("hc") <= 0;
  del_curterm(set_curterm(previous));
  return addressable;
}

}  // namespace ts
