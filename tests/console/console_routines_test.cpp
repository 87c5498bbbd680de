/*
 * Runs the line editor and the small console routines on an in-memory console and checks what they
 * leave behind: returned text, cells, cursor, bells, presented screens and unread input. Scripted
 * bytes go through the key decoder to the routine under test, which draws into a console model
 * that the checks then read. The editor table starts each case at column 1 of a fresh 80-column
 * screen; the tests after it vary the start cell, the window and the colours. Rows and columns
 * given to the model's readers are screen positions, while those of the console's cursor count
 * inside the current window.
 */
#include "console/console_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_platform.h"

namespace ts {
namespace {

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
// Terminals send byte 0x7F for this key, and the decoder turns it into character code 8, which the
// editor refuses with a bell.
const std::string kBackspace = "\x7f";

std::string repeat(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// Repeats a whole escape sequence, where repeat() handles a single character.
std::string times(const std::string& key, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key;
  return out;
}

// The first n printable field characters of a long test input.
std::string sequence(int n) {
  std::string out;
  // The letters start again after Z, so sequence(79) ends in A: its last index is 78, and 78 % 26
  // is 0.
  for (int i = 0; i < n; ++i) out += static_cast<char>('A' + i % 26);
  return out;
}

struct EditCase {
  const char* name;
  std::string input;       // bytes as the keyboard delivers them
  std::string expected;    // code page 437 bytes
  // Counts the closing ring of Enter too. In column 80 there is one more ring before each key:
  // RightStopsAtColumnEighty needs 78 of its 85 Rights to go from column 2 to 80, the other 7
  // ring, Left rings, and after "z" Enter rings twice, which makes 10.
  unsigned long bells;     // bells rung by the editor
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the object's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditLineTable : public ::testing::TestWithParam<EditCase> {};

// Bells are compared as well as text because a refused key leaves no other trace: "a/b@c" returns
// "abc" and differs from a plainly typed "abc" by its two extra rings.
TEST_P(EditLineTable, ReturnsTheTypedTextAndRingsTheBell) {
  const EditCase& c = GetParam();
  MemoryConsole mc(c.input);
  EXPECT_EQ(editLine(mc.console), c.expected);
  EXPECT_EQ(mc.console.model().bells(), c.bells);
  EXPECT_EQ(mc.display.snapshots.size(), 1u) << "one snapshot per wait, not per key";
}

// Enter always rings once: its scan code falls into the last case.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditLineTable,
    ::testing::Values(
        EditCase{"Agree", "AGREE\r", "AGREE", 1},
        EditCase{"LeadingBlankIsKept", " AGREE\n", " AGREE", 1},
        EditCase{"TrailingBlanksAreDropped", "AGREE   \r\n", "AGREE", 1},
        EditCase{"InnerBlanksAreKept", "a b\n", "a b", 1},
        EditCase{"EmptyLine", "\n", "", 1},
        EditCase{"OnlyBlanks", "   \n", "", 1},
        EditCase{"TypingOverwrites", "abc" + kLeft + kLeft + "X\n", "aXc", 1},
        EditCase{"InsertOpensABlank", "abc" + kLeft + kLeft + kInsert + "\n", "a bc", 1},
        EditCase{"DeleteClosesUp", "abc" + kLeft + kLeft + kDelete + "\n", "ac", 1},
        EditCase{"DeleteAtTheEndOfTheText", "abc" + kDelete + "\n", "abc", 1},
        EditCase{"LeftAtTheStartDoesNothing", kLeft + kLeft + "AB\n", "AB", 1},
        EditCase{"RightLeavesBlanksInside", "a" + kRight + kRight + "b\n", "a  b", 1},
        EditCase{"BackspaceOnlyRingsTheBell", "ab" + kBackspace + "c\n", "abc", 2},
        EditCase{"TabAndEscapeOnlyRingTheBell", "a\t\x1b" "b\n", "ab", 3},
        EditCase{"HomeEndAndFunctionKeysOnlyRingTheBell", "a\x1b[H\x1b[F\x1bOP\x1b[15~b\n", "ab", 5},
        EditCase{"SlashAndAtSignAreRefused", "a/b@c\n", "abc", 3},
        EditCase{"QuotesBracketsAndRelationsAreRefused", "\"#'()<=>[\\]^`{|}~\n", "", 18},
        EditCase{"SectionSignUmlautAndSharpSAreAccepted", "\xc2\xa7\xc3\xa4\xc3\x9f\n", "\x15\x84\xe1", 1},
        EditCase{"AllGermanLettersAreAccepted", "\xc3\xbc\xc3\xa4\xc3\x84\xc3\xb6\xc3\x96\xc3\x9c\n",
                 "\x81\x84\x8e\x94\x99\x9a", 1},
        EditCase{"OtherAccentedLettersAreRefused", "\xc3\xa9\xc3\xa0x\n", "x", 3},
        EditCase{"CharacterWithoutCodePageCodeIsRefused", "\xe2\x82\xacx\n", "x", 2},
        EditCase{"PunctuationOfTheSet", "!$%&*+,-.:;?_\n", "!$%&*+,-.:;?_", 1},
        EditCase{"EndOfInputEndsLikeEnter", "AGR", "AGR", 1},
        // 79 characters fill columns 1 to 79; in column 80 the editor rings
        // before it reads each key, takes no more characters, and Enter,
        // Left, Insert and Delete still work.
        EditCase{"ColumnEightyRefusesCharacters", sequence(79) + "XY\n", sequence(79), 4},
        EditCase{"ColumnEightyLeftThenType", sequence(79) + kLeft + "Z\n", sequence(78) + "Z", 3},
        EditCase{"ColumnEightyDeleteKeepsReading", sequence(79) + kDelete + kLeft + kDelete + "\n",
                 sequence(78), 3},
        EditCase{"InsertPushesTheLastCharacterIntoColumnEighty", sequence(79) + kLeft + kInsert + "\n",
                 sequence(78) + " " + sequence(79).substr(78), 2},
        EditCase{"RightStopsAtColumnEighty", "a" + times(kRight, 85) + kLeft + "z\n", "a" + repeat(' ', 77) + "z",
                 10},
        EditCase{"EndOfInputInColumnEighty", sequence(79), sequence(79), 2}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The field begins at column 10, not at the window edge. After "AB" the cursor is in column 12,
// two Lefts bring it back to 10 and the third has no effect, so X replaces A and the cursor ends
// in column 11.
TEST(EditLine, StartsAtTheCursorAndLeftStopsThere) {
  MemoryConsole mc(kLeft + "AB" + kLeft + kLeft + kLeft + "X\n");
  mc.console.gotoXY(10, 3);
  EXPECT_EQ(editLine(mc.console), "XB");
  EXPECT_EQ(mc.console.model().rowText(3, 1, 12), repeat(' ', 9) + "XB ");
  EXPECT_EQ(mc.console.whereX(), 11);
  EXPECT_EQ(mc.console.whereY(), 3);
}

// Row 24 leaves one row below for the wrap: writing column 80 moves the cursor to row 25 without a
// scroll, and the editor must put it back on row 24 itself.
TEST(EditLine, RedrawOfTheLastColumnWrapsButTheCursorReturnsToTheEditRow) {
  MemoryConsole mc("AB\n");
  mc.console.write("keep");
  mc.console.gotoXY(1, 24);
  EXPECT_EQ(editLine(mc.console), "AB");
  const ConsoleModel& m = mc.console.model();
  EXPECT_EQ(m.rowText(1, 1, 4), "keep");  // nothing scrolled
  EXPECT_EQ(m.rowText(24, 1, 3), "AB ");
  EXPECT_EQ(m.whereX(), 3);
  EXPECT_EQ(m.whereY(), 24);
}

TEST(EditLine, OnTheLastRowEachRedrawScrollsTheScreen) {
  MemoryConsole mc("AB\n");
  mc.console.gotoXY(1, 24);
  mc.console.write("prev");
  mc.console.gotoXY(1, 25);
  EXPECT_EQ(editLine(mc.console), "AB");
  const ConsoleModel& m = mc.console.model();
  // The write in column 80 of row 25 scrolls; the editor keeps using row 25.
  EXPECT_EQ(m.rowText(22, 1, 4), "prev");
  // Two typed characters cause two scrolls: "prev" moves from row 24 to 22, the first redraw "A"
  // ends on 23 and the second, "AB", on 24.
  EXPECT_EQ(m.rowText(23, 1, 2), "A ");
  EXPECT_EQ(m.rowText(24, 1, 3), "AB ");
  EXPECT_EQ(m.rowText(25), repeat(' ', 80));
}

// The prompt of the reset confirmation in the 35-column progress pane.
TEST(EditLine, InANarrowWindowTheFieldBeyondTheEdgeContinuesBelow) {
  // Forty characters are five more than the 35 columns of the window (3 to 37), so the text itself
  // crosses the edge, not just the blank rest of the field.
  const std::string typed = sequence(40);
  MemoryConsole mc(typed + "\n");
  Console& console = mc.console;
  console.window(3, 5, 37, 22);
  console.writeLine(" values set to zero:");
  EXPECT_EQ(editLine(console), typed);
  const ConsoleModel& m = console.model();
  EXPECT_EQ(m.rowText(5, 3, 37), " values set to zero:" + repeat(' ', 15));
  // Field columns 1 to 35 on the edit row, 36 to 70 on the row below, 71 to 80 after.
  EXPECT_EQ(m.rowText(6, 3, 37), typed.substr(0, 35));
  // Characters 36 to 40 stand here, followed by 30 blanks to fill the 35 columns.
  EXPECT_EQ(m.rowText(7, 3, 37), typed.substr(35) + repeat(' ', 30));
  EXPECT_EQ(m.rowText(8, 3, 37), repeat(' ', 35));
  EXPECT_EQ(m.rowText(6, 1, 2), "  ");  // nothing outside the window
  EXPECT_EQ(m.rowText(6, 38, 40), "   ");
}

TEST(EditLine, InANarrowWindowAShortAnswerStaysOnItsRow) {
  MemoryConsole mc("AGREE\n");
  Console& console = mc.console;
  console.window(3, 5, 37, 22);
  for (const char* line : {" Type AGREE if you wish to delete", " all historic data files and",
                           " want to create new ones with all", " values set to zero:"}) {
    // Each line is shorter than 35 characters, so none wraps and the four take window rows 1 to 4.
    // The answer then goes to window row 5, which is screen row 5 + 5 - 1 = 9.
    console.writeLine(line);
  }
  EXPECT_EQ(editLine(console), "AGREE");
  EXPECT_EQ(console.model().rowText(9, 3, 37), "AGREE" + repeat(' ', 30));
  EXPECT_EQ(console.whereX(), 6);
  EXPECT_EQ(console.whereY(), 5);
  EXPECT_EQ(console.model().rowText(8, 3, 22), " values set to zero:");
}

TEST(EditLine, DrawsInTheCurrentColours) {
  MemoryConsole mc("A\n");
  mc.console.textColor(Yellow);
  mc.console.textBackground(Blue);
  editLine(mc.console);
  EXPECT_EQ(mc.console.model().cell(1, 1), (Cell{'A', Yellow, Blue}));
  // Column 80 was never typed in; it has the new colours because a redraw paints the field to its
  // end.
  EXPECT_EQ(mc.console.model().cell(80, 1), (Cell{' ', Yellow, Blue}));
}

TEST(EditLine, ShowsTheScreenBeforeEveryKey) {
  MemoryConsole mc("ab\n");
  editLine(mc.console);
  // One present for each of "a", "b" and Enter. The table above expects a single snapshot for a
  // whole line, so the two counters measure different things.
  EXPECT_EQ(mc.display.presents, 3u);
}

TEST(EditCharSet, HoldsExactlyTheListedCodes) {
  // The section sign, 0x15, is expected to be outside this set although the table above has the
  // editor accept it, so the set alone does not decide what may be typed.
  std::string expected = " !$%&*+,-.0123456789:;?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  expected += "\x81\x84\x8e\x94\x99\x9a\xe1";
  for (int code = 0; code < 256; ++code) {
    // Searching for a char looks at the stored characters and not at the terminator, so code 0
    // correctly counts as not listed.
    const bool listed = expected.find(static_cast<char>(code)) != std::string::npos;
    EXPECT_EQ(inEditCharSet(static_cast<std::uint8_t>(code)), listed) << "code " << code;
  }
}

// A display that asks to see only every third change gets the first, fourth
// and seventh of seven; every change lands in the model, and a pause still
// brings the display up to date at once.
TEST(ConsoleChanges, ADisplayThatBatchesSeesOnlyTheChangesItAsksFor) {
  struct EveryThird : MemoryDisplay {
    void changed(const ConsoleModel& model) override {
      // The base class keeps the count in changes that is checked below, so an override has to
      // call it.
      MemoryDisplay::changed(model);
      seenRows.push_back(model.whereY());
      // Asked for again at each change shown. Two are passed over after the first and after the
      // fourth, which leaves changes 1, 4 and 7, with the cursor on rows 2, 5 and 8.
      changesToPassOver = 2;
    }
    std::vector<int> seenRows;
  };
  // The checks read display and sleeper directly, so the console works on these very objects; they
  // are declared before it and therefore outlive it.
  EveryThird display;
  MemoryByteSource source{std::string{}};
  StreamKeyboard keyboard(source);
  RecordingSleeper sleeper;
  Console console(display, keyboard, sleeper);
  for (int k = 0; k < 7; ++k) console.writeLine("line");
  EXPECT_EQ(display.changes, 3u);
  EXPECT_EQ(display.seenRows, (std::vector<int>{2, 5, 8}));
  EXPECT_EQ(console.model().rowText(7, 1, 4), "line");
  console.pause(10);
  EXPECT_EQ(display.presents, 1u);
  EXPECT_EQ(sleeper.pauses, std::vector<int>{10});

  // The default passes every change on.
  MemoryConsole mc;
  for (int k = 0; k < 4; ++k) mc.console.write("x");
  EXPECT_EQ(mc.display.changes, 4u);
}

// A byte 7 sent through write() would show as a glyph and advance the cursor, so the cursor and
// the whole screen are checked along with the count.
TEST(Beep, RingsWithoutMovingTheCursorOrChangingACell) {
  MemoryConsole mc;
  mc.console.gotoXY(5, 7);
  beep(mc.console);
  beep(mc.console);
  EXPECT_EQ(mc.console.model().bells(), 2u);
  EXPECT_EQ(mc.console.whereX(), 5);
  EXPECT_EQ(mc.console.whereY(), 7);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(mc.console.model().rowText(r), repeat(' ', 80));
}

TEST(WriteRowLine, ClearsTheRowAndWritesFromColumnOne) {
  MemoryConsole mc;
  Console& console = mc.console;
  console.gotoXY(1, 4);
  console.write(repeat('x', 80));
  // The colour changes after the row is filled, so red in column 80 can only come from the
  // clearing.
  console.textBackground(Red);
  writeRowLine(console, "hello", 4);
  EXPECT_EQ(console.model().rowText(4), "hello" + repeat(' ', 75));
  EXPECT_EQ(console.model().cell(80, 4).bg, Red);
  EXPECT_EQ(console.whereX(), 6);
}

TEST(WriteRowLine, CutsTheTextToEightyCharacters) {
  MemoryConsole mc;
  writeRowLine(mc.console, sequence(90), 2);
  // The 80th character wraps the cursor to row 3, where the ten surplus characters would appear if
  // the text were not cut.
  EXPECT_EQ(mc.console.model().rowText(2), sequence(80));
  EXPECT_EQ(mc.console.model().rowText(4), repeat(' ', 80)) << "nothing written past the cut";
  EXPECT_EQ(mc.console.model().rowText(3), repeat(' ', 80));
}

TEST(WriteRowLine, ARowOutsideTheWindowWritesAtTheCursor) {
  MemoryConsole mc;
  Console& console = mc.console;
  console.window(3, 5, 37, 22);
  console.write("abcdefgh");
  console.gotoXY(4, 2);
  // The window has 18 rows, so the move to row 25 is ignored and the cursor stays at column 4, row
  // 2. The text therefore starts on screen row 6, behind three blanks, and the first row keeps its
  // letters.
  writeRowLine(console, "XY", 25);
  EXPECT_EQ(console.model().rowText(5, 3, 10), "abcdefgh");
  EXPECT_EQ(console.model().rowText(6, 3, 8), "   XY ");
}

TEST(WaitForKey, ShowsThePromptOnRowTwentyFiveAndLeavesTheKeyUnread) {
  MemoryConsole mc("x");
  waitForKey(mc.console);
  // The wait may look at the input but not take from it: the caller's next readKey() must still
  // get the "x".
  EXPECT_EQ(mc.source.consumed(), 0u);
  EXPECT_EQ(mc.console.model().rowText(25, 1, 25), "Press key to continue ...");
  ASSERT_EQ(mc.display.snapshots.size(), 1u);
  EXPECT_NE(mc.display.snapshots[0].find("Press key to continue ..."), std::string::npos);
  EXPECT_EQ(mc.keyboard.readKey(), (Key{'x', 0}));
}

// At the end of input the keyboard reports a key as pressed, so the wait cannot hang; the prompt
// is still shown once.
TEST(WaitForKey, ReturnsAtOnceAtTheEndOfInput) {
  MemoryConsole mc("");
  waitForKey(mc.console);
  EXPECT_EQ(mc.display.snapshots.size(), 1u);
}

// Left is three bytes long. Taking even the first would make the remaining "[D" read as two typed
// characters.
TEST(WaitForKey, AnArrowKeyStaysWholeInTheBuffer) {
  MemoryConsole mc(kLeft);
  waitForKey(mc.console);
  EXPECT_EQ(mc.source.consumed(), 0u);
  EXPECT_EQ(mc.keyboard.readKey(), (Key{0, keys::kLeftScan}));
}

TEST(GetCursor, CountsInsideTheCurrentWindow) {
  MemoryConsole mc;
  mc.console.window(3, 5, 37, 22);
  mc.console.gotoXY(4, 6);
  int column = 0, row = 0;
  getCursor(mc.console, column, row);
  // The same cell is column 6, row 10 on the screen (3 + 4 - 1 and 5 + 6 - 1); the routine has to
  // report the window's own numbers.
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 6);
}

}  // namespace
}  // namespace ts
