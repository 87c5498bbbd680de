// Any input bytes as keys for the line editor and the line input: never a
// crash, and answers that fit the field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console_routines.h"
#include "console/memory_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the editor starts: a window and a cursor.
  const std::uint8_t where = data[0];
  ts::MemoryConsole mc(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  ts::Console& console = mc.console;
  if (where & 1) console.window(3, 5, 37, 22);
  console.gotoXY(1 + where % 80, 1 + (where >> 3) % 25);
  while (!mc.keyboard.atEnd()) {
    const std::string answer = ts::editLine(console);
    if (answer.size() > 80) std::abort();
    if (where & 2) console.readLine();
  }
  return 0;
}
