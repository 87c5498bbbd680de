#pragma once

namespace ts {

// True when a terminal of the type (TERM when null) on the descriptor can
// show the screen full-screen: its description loads and it can address the
// cursor. Asked before curses starts, since a failed start leaves memory
// behind in the library.
bool terminalCanShowScreen(const char* terminalType, int fd);

}  // namespace ts
