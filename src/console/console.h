// src/console holds the screen model, the console routines on it and the platform behind its interfaces.
// The console every step writes to: the screen model, the display that shows
// it, the keyboard and the sleeper for the alert pauses.
#pragma once

#include <string>
#include <string_view>

#include "console/console_model.h"
#include "console/platform.h"

namespace ts {

class Console {
 public:
  Console(Display& display, Keyboard& keyboard, Sleeper& sleeper)
      : display_(display), keyboard_(keyboard), sleeper_(sleeper) {}

  ConsoleModel& model() { return model_; }
  const ConsoleModel& model() const { return model_; }
  Keyboard& keyboard() { return keyboard_; }
  Display& display() { return display_; }

  void window(int left, int top, int right, int bottom) { model_.window(left, top, right, bottom); }
  void gotoXY(int column, int row) { model_.gotoXY(column, row); }
  int whereX() const { return model_.whereX(); }
  int whereY() const { return model_.whereY(); }
  void textColor(int colour) { model_.textColor(colour); }
  void textBackground(int colour) { model_.textBackground(colour); }
  void clrScr() {
    model_.clrScr();
    changed();
  }
  void clrEol() {
    model_.clrEol();
    changed();
  }
  void write(std::string_view bytes) {
    model_.write(bytes);
    changed();
  }
  [[gnu::always_inline]] void writeLine(std::string_view bytes = {}) {
    model_.writeLine(bytes);
    changed();
  }
  // writeLine for a text with at least ConsoleModel::kLineBlock bytes of
  // buffer from its start (see ConsoleModel::writeLineFromBlock).
  [[gnu::always_inline]] void writeLineFromBlock(std::string_view bytes) {
    model_.writeLineFromBlock(bytes);
    changed();
  }
  // The program's own beep, rung at once, in its order with the pauses.
  void bell() {
    model_.bell();
    display_.bell(model_);
  }

  // A plain pause: the screen is brought up to date, then the program waits.
  void pause(int milliseconds) {
    display_.present(model_);
    sleeper_.sleepMs(milliseconds);
  }

  // The program starts to wait for the operator.
  void waitingForOperator() { display_.snapshot(model_); }

  // Reads one key, bringing the screen up to date first, since the program
  // may now wait for the operator.
  Key readKey() {
    display_.present(model_);
    return keyboard_.readKey();
  }

  // Line input with echo, ended by Enter (or the end of input).
  std::string readLine();

 private:
  void changed() {
    if (display_.changesToPassOver > 0) {
      --display_.changesToPassOver;
      return;
    }
    display_.changed(model_);
  }

  ConsoleModel model_;
  Display& display_;
  Keyboard& keyboard_;
  Sleeper& sleeper_;
};

}  // namespace ts
