#include "console/terminal_type.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace ts {

bool terminalTypeKnown(const char* terminalType, int fd) {
  int status = 0;
  TERMINAL* const previous = cur_term;
  if (setupterm(terminalType, fd, &status) != OK) {
    set_curterm(previous);
    return false;
  }
  del_curterm(set_curterm(previous));
  return true;
}

}  // namespace ts
