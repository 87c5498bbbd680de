#pragma once

namespace ts {

// True when the terminal description of the type (TERM when null) can be
// loaded for the descriptor. Asked before curses starts, since a failed
// start leaves memory behind in the library.
bool terminalTypeKnown(const char* terminalType, int fd);

}  // namespace ts
