#include "console/console_routines.h"

namespace ts {

bool inEditCharSet(std::uint8_t) { return false; }
void beep(Console& console) { console.write("\a"); }
void writeRowLine(Console&, std::string_view, int) {}
void waitForKey(Console& console) { console.waitingForOperator(); }
void getCursor(const Console& console, int& column, int& row) {
  column = console.whereX();
  row = console.whereY();
}
std::string editLine(Console& console) { return console.readLine(); }

}  // namespace ts
