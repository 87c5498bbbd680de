#include "console/console.h"

namespace ts {

std::string Console::readLine() {
  waitingForOperator();
  std::string line;
  for (;;) {
    const Key key = readKey();
    if (key.charCode == 13) break;
    if (key.charCode == 8) {
      if (!line.empty()) {
        line.pop_back();
        if (model_.whereX() > 1) {
          model_.gotoXY(model_.whereX() - 1, model_.whereY());
          model_.write(" ");
          model_.gotoXY(model_.whereX() - 1, model_.whereY());
        }
      }
    } else if (key.charCode >= 32 || key.charCode == 21) {
      line += static_cast<char>(key.charCode);
      model_.writeChar(key.charCode);
    }
    display_.changed(model_);
  }
  writeLine();
  return line;
}

}  // namespace ts
