#pragma once

namespace ts {

// Thrown by a step that ends the program (invalid option, help, refused
// reset); the run sequence catches it and returns the exit code.
struct ProgramExit {
  int code;
};

}  // namespace ts
