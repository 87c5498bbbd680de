#include "console/console_routines.h"

#include <array>

namespace ts {
namespace {

constexpr int kFieldColumns = 80;
constexpr std::uint8_t kSectionSign = 21;

// The edit field: one cell per column 1 to 80 of the edit row.
struct EditField {
  std::array<std::uint8_t, kFieldColumns + 1> cells{};  // index 0 unused
  int startColumn = 1;
  int row = 1;

  EditField() { cells.fill(' '); }

  // Rewrites every cell from the start column through column 80. Moves to
  // columns beyond a narrower window's edge are ignored by the console, so
  // those cells continue from wherever the cursor stands.
  void redraw(Console& console) const {
    for (int column = startColumn; column <= kFieldColumns; ++column) {
      console.gotoXY(column, row);
      const char ch = static_cast<char>(cells[column]);
      console.write(std::string_view(&ch, 1));
    }
  }

  std::string text() const {
    int last = kFieldColumns;
    while (last >= startColumn && cells[last] == ' ') --last;
    std::string out;
    for (int column = startColumn; column <= last; ++column) out += static_cast<char>(cells[column]);
    return out;
  }
};

}  // namespace

bool inEditCharSet(std::uint8_t code) {
  switch (code) {
    case 32: case 33: case 36: case 37: case 38: case 63: case 95:
    case 129: case 132: case 142: case 148: case 153: case 154: case 225:
      return true;
    default:
      return (code >= 42 && code <= 46) || (code >= 48 && code <= 59) || (code >= 65 && code <= 90) ||
             (code >= 97 && code <= 122);
  }
}

void beep(Console& console) { console.bell(); }

void writeRowLine(Console& console, std::string_view text, int row) {
  console.gotoXY(1, row);
  console.clrEol();
  console.write(text.substr(0, kFieldColumns));
}

void waitForKey(Console& console) {
  writeRowLine(console, "Press key to continue ...", 25);
  console.waitingForOperator();
  Keyboard& keyboard = console.keyboard();
  while (!keyboard.keyPressed()) keyboard.waitForKeyAvailable();
}

void getCursor(const Console& console, int& column, int& row) {
  column = console.whereX();
  row = console.whereY();
}

std::string editLine(Console& console) {
  console.waitingForOperator();
  EditField field;
  getCursor(console, field.startColumn, field.row);
  int column = field.startColumn;

  for (;;) {
    // Column 80 is past the last cell that takes a character: the editor
    // sounds the bell there, but still reads the key, so that Enter, Left,
    // Insert and Delete keep working and no endless bell loop can arise.
    const bool atFieldEnd = column > kFieldColumns - 1;
    if (atFieldEnd) beep(console);
    const Key key = console.readKey();

    if (inEditCharSet(key.charCode) || key.charCode == kSectionSign) {
      if (!atFieldEnd) {
        field.cells[column] = key.charCode;
        field.redraw(console);
        ++column;
        console.gotoXY(column, field.row);
      }
    } else {
      switch (key.scanCode) {
        case keys::kLeftScan:
          if (column > field.startColumn) {
            --column;
            console.gotoXY(column, field.row);
          }
          break;
        case keys::kRightScan:
          if (column < kFieldColumns) {
            ++column;
            console.gotoXY(column, field.row);
          }
          break;
        case keys::kInsertScan:
          for (int c = kFieldColumns; c > column; --c) field.cells[c] = field.cells[c - 1];
          field.cells[column] = ' ';
          field.redraw(console);
          console.gotoXY(column, field.row);
          break;
        case keys::kDeleteScan:
          for (int c = column; c < kFieldColumns; ++c) field.cells[c] = field.cells[c + 1];
          field.cells[kFieldColumns] = ' ';
          field.redraw(console);
          console.gotoXY(column, field.row);
          break;
        default:
          beep(console);
          break;
      }
    }
    if (key.charCode == 13) break;
  }
  return field.text();
}

}  // namespace ts
