/*
 * Feeds scripted keys, pointer positions and idle passes to EditField on a simulated machine, then
 * checks the returned text and exit code as well as the cells, cursor, tones and retrace starts. A
 * test fills the script first and calls Rig::Run last, because Run comes back only when a key or
 * the pointer ends the edit. Retrace starts serve as the measure of work: with waiting writes they
 * count the cells written, with fast writes the delays of the mouse step. The mouse tests at the
 * end also rely on repeat counters that live in the field's state from one Run to the next.
 */
#include "edit/edit_field.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/runtime_services.h"
#include "mouse/mouse_interface.h"
#include "screen/text_screen.h"
#include "support/test_host.h"

namespace edit {
// Failures show the code's value.
void PrintTo(EditExit exit, std::ostream* out) { *out << static_cast<int>(exit); }
}  // namespace edit

namespace {

using edit::EditField;

// A key without a character has its scan code in the high byte and 0 in the low one, so Up, scan
// 72, is 4800h and can't be mistaken for a typed character.
constexpr uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(scan) << 8; }
constexpr uint16_t kEnter = 13, kEsc = 27, kBackspace = 8, kCtrlU = 21, kTab = 9, kCtrlR = 18, kCtrlG = 7;
constexpr uint16_t kUp = Ext(72), kDown = Ext(80), kAltX = Ext(45), kAltR = Ext(19), kF1 = Ext(59), kRight = Ext(77),
                   kLeft = Ext(75), kDelete = Ext(83), kHome = Ext(71), kEnd = Ext(79), kCtrlEnd = Ext(117);
// Scripted as the Insert key: the toggle flips and NUL 82 arrives.
constexpr uint16_t kInsert = Ext(82);

// The maximum of 40 is larger than the 37 cells, so a full text has to scroll: its end is seen
// from character 5 on.
constexpr int kRow = 10, kFirstColumn = 43, kWidth = 37, kMaxLength = 40;

std::vector<uint16_t> Repeat(uint16_t key, int n) { return std::vector<uint16_t>(n, key); }

std::vector<uint16_t> Keys(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// Meant for plain ASCII: where char is signed, a byte above 127 would widen to a wrong key code
// such as FFE9h.
std::vector<uint16_t> Typed(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

// The alphabet repeats, but neighbours always differ, so a view that is off by one character
// doesn't match.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

pc::MachineConfig Config(bool mouse_driver, bool vga = false) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.mouse_driver = mouse_driver;
  config.vga_bios = vga;
  return config;
}

using edit::EditExit;
using enum edit::EditExit;

struct Outcome {
  std::string text;
  EditExit exit_code = ExitNone;
  int click_row = 0;
  int row = 0, column = 0, foreground = 0, background = 0;
};

// The field with the parts of the program it works with.
class Rig {
 public:
  explicit Rig(pc::MachineConfig config = Config(false))
      : t(config),
        screen(t.machine()),
        runtime(t.machine()),
        mouse(t.machine(), screen, runtime),
        field(screen, mouse) {
    // Runs after all members exist, since the set-up uses the machine, screen and runtime that
    // mouse was built on.
    mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible);
  }

  void Script(const std::vector<uint16_t>& keys) {
    for (uint16_t key : keys) {
      // Insert is more than a key code: the BIOS toggle must flip as well, and the field reads its
      // mode from that. Sending the bare code through Key would leave the mode unchanged.
      if (key == kInsert) {
        t.host.InsertKey();
      } else {
        t.host.Key(key);
      }
    }
  }

  Outcome Run(const std::string& initial, bool fast = true, int foreground = 0, int background = 7, int column = 44,
              int max_length = kMaxLength) {
    // The default column is 44, where 37 cells would end at column 80. The result reports 43,
    // which is why kFirstColumn is 43 and the field covers 43 to 79.
    const edit::EditResult r = field.Run({.initial = initial,
                                          .row = kRow,
                                          .column = column,
                                          .foreground = foreground,
                                          .background = background,
                                          .width = kWidth,
                                          .maximum_length = max_length,
                                          .fast = fast,
                                          .line_break = line_break});
    return {r.text, r.exit, r.click_row, r.row, r.column, r.foreground, r.background};
  }

  std::string FieldCells() const { return t.RowText(kRow, kFirstColumn, kFirstColumn + kWidth - 1); }
  // The cursor's cell within the field, from the displayed cursor.
  int CursorCell() { return t.machine().DisplayedCursor().column - (kFirstColumn - 1); }
  uint64_t RetraceStarts() { return t.machine().retrace().starts(); }

  void PlacePointer(int row, int column, uint16_t buttons) {
    // The pointer works in pixels from 0: columns are 8 wide and rows as high as a character, so
    // column 20 is x = 152.
    t.machine().MovePointer((column - 1) * 8, (row - 1) * t.machine().config().char_height);
    t.machine().SetPointerButtons(buttons);
  }

  char line_break = 0;
  // The order of these members matters: screen and runtime are built on t, mouse on all three, and
  // field on screen and mouse.
  quill_test::TestMachine t;
  screen::TextScreen screen;
  dos::RuntimeServices runtime;
  mouse::MouseInterface mouse;
  EditField field;
  const mouse::MouseInterfaceState& mouse_state = mouse.state();
  // Gives tests direct access to the scroll counters, to read them or to set them to a value that
  // real calls would take long to reach.
  edit::EditFieldState& field_state = field.state();
};

// The cells that the field shows for text whose first shown character is view_start.
std::string View(const std::string& text, int view_start) {
  // Padding with a full field of blanks keeps the result 37 long wherever it starts: 40 letters
  // seen from 5 give 36 letters and one blank, the cell for the cursor behind the text.
  return (text + std::string(kWidth, ' ')).substr(view_start - 1, kWidth);
}

struct ArithmeticCase {
  const char* name;
  std::string initial;
  std::vector<uint16_t> keys;
  std::string text;
  // view_start counts from 1 and cursor_cell from 0, so their sum is the cursor's position in the
  // text, from 1 to one more than the length.
  int view_start, cursor_cell;
};

class EditArithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(EditArithmetic, ViewCursorAndText) {
  const ArithmeticCase& k = GetParam();
  Rig rig;
  rig.Script(k.keys);
  // The closing Enter ends the run; being an exit key it changes neither the text nor the cursor,
  // so what the keys did is still on screen.
  rig.t.host.Char(kEnter);
  Outcome o = rig.Run(k.initial);
  EXPECT_EQ(o.exit_code, ExitEnter);
  EXPECT_EQ(o.text, k.text);
  EXPECT_EQ(rig.FieldCells(), View(k.text, k.view_start));
  EXPECT_EQ(rig.CursorCell(), k.cursor_cell);
  EXPECT_TRUE(rig.t.host.tones.empty());
}

// 38 letters are one more than the field shows, and 40 are the most it accepts.
const std::string k38 = Letters(38);
const std::string k40 = Letters(40);

// End on 38 letters gives view 3, cell 36, position 39. From there 36 Lefts reach cell 0, and the
// 37th moves the view to 2. Backspace in a scrolled text moves the view and keeps the cell: at
// view 3, cell 1, position 4, it removes the third character and ends at view 2, cell 1. Right on
// 40 letters stops at position 41, which is view 5, cell 36, however often it is pressed.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditArithmetic,
    ::testing::Values(ArithmeticCase{"NoKeys", "abc", {}, "abc", 1, 0},
                      ArithmeticCase{"RightStopsBehindText", "abc", Repeat(kRight, 5), "abc", 1, 3},
                      ArithmeticCase{"EmptyTextKeysStayAtZero", "", {kDelete, kBackspace, kRight, kEnd}, "", 1, 0},
                      ArithmeticCase{"RightScrollsAtLastCell", k40, Repeat(kRight, 37), k40, 2, 36},
                      ArithmeticCase{"RightStopsBehindLongText", k40, Repeat(kRight, 45), k40, 5, 36},
                      ArithmeticCase{"LeftAtStart", "abc", {kLeft}, "abc", 1, 0},
                      ArithmeticCase{"LeftInsideField", "abc", {kRight, kRight, kLeft}, "abc", 1, 1},
                      ArithmeticCase{"LeftAtCellZeroScrollsBack", k38, Keys({{kEnd}, Repeat(kLeft, 37)}), k38, 2, 0},
                      ArithmeticCase{"BackspaceAtStart", "abc", {kBackspace}, "abc", 1, 0},
                      ArithmeticCase{"BackspaceC1V1", "abc", {kRight, kBackspace}, "bc", 1, 0},
                      ArithmeticCase{"BackspaceC2", "abc", {kRight, kRight, kBackspace}, "ac", 1, 1},
                      ArithmeticCase{"BackspaceC1V3", k38, Keys({{kEnd}, Repeat(kLeft, 35), {kBackspace}}),
                                     k38.substr(0, 2) + k38.substr(3), 2, 1},
                      ArithmeticCase{"BackspaceC0V3", k38, Keys({{kEnd}, Repeat(kLeft, 36), {kBackspace}}),
                                     k38.substr(0, 1) + k38.substr(2), 2, 0},
                      ArithmeticCase{"DeleteUnderCursor", "abc", {kRight, kDelete}, "ac", 1, 1},
                      ArithmeticCase{"DeleteBehindText", "abc", {kEnd, kDelete}, "abc", 1, 3},
                      ArithmeticCase{"EndShortText", Letters(20), {kEnd}, Letters(20), 1, 20},
                      ArithmeticCase{"EndTextAsWideAsField", Letters(37), {kEnd}, Letters(37), 2, 36},
                      ArithmeticCase{"EndLongText", k40, {kEnd}, k40, 5, 36},
                      ArithmeticCase{"HomeAfterEnd", k40, {kEnd, kHome}, k40, 1, 0},
                      ArithmeticCase{"CtrlEndCutsFromCursor", "abcdefgh", Keys({Repeat(kRight, 4), {kCtrlEnd}}), "abcd",
                                     1, 4},
                      ArithmeticCase{"CtrlEndAtStartEmpties", "abc", {kCtrlEnd}, "", 1, 0},
                      ArithmeticCase{"InsertInMiddle", "abc", {kRight, 'X'}, "aXbc", 1, 2},
                      ArithmeticCase{"TypingFillsField", "", Typed(Letters(36)), Letters(36), 1, 36},
                      ArithmeticCase{"TypingPastWidthScrolls", "", Typed(Letters(37)), Letters(37), 2, 36},
                      ArithmeticCase{"TypingFurtherScrolls", "", Typed(Letters(38)), Letters(38), 3, 36},
                      ArithmeticCase{"OverwriteReplaces", "abc", {kInsert, 'X', 'Y'}, "XYc", 1, 2},
                      ArithmeticCase{"OverwriteAppendsBehindText", "abc", {kInsert, kEnd, 'd', 'e'}, "abcde", 1, 5},
                      ArithmeticCase{"InsertAgainAfterTwoToggles", "abc", {kInsert, kInsert, 'X'}, "Xabc", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct FullFieldCase {
  const char* name;
  std::vector<uint16_t> keys;
  std::string text;
  int view_start, cursor_cell;
  // Counts the characters refused with a sound.
  size_t tones;
};

class FullField : public ::testing::TestWithParam<FullFieldCase> {};

TEST_P(FullField, TypingIntoFortyCharacters) {
  const FullFieldCase& k = GetParam();
  Rig rig;
  rig.Script(k.keys);
  rig.t.host.Char(kEnter);
  Outcome o = rig.Run(k40);
  EXPECT_EQ(o.text, k.text);
  EXPECT_EQ(rig.FieldCells(), View(k.text, k.view_start));
  EXPECT_EQ(rig.CursorCell(), k.cursor_cell);
  ASSERT_EQ(rig.t.host.tones.size(), k.tones);
  // Through the timer and the speaker port: the rate the channel makes of
  // 900 Hz, for the length waited in whole microseconds.
  for (auto [hertz, seconds] : rig.t.host.tones) {
    EXPECT_EQ(hertz, 900);
    EXPECT_NEAR(seconds, 0.1 / 18.2, 1e-6);
  }
}

// A full field refuses an inserted character with a tone each time, so x and y give two.
// Overwriting a character doesn't lengthen the text and is accepted; overwriting behind the end
// would lengthen it, and is dropped without a tone.
INSTANTIATE_TEST_SUITE_P(
    Modes, FullField,
    ::testing::Values(FullFieldCase{"InsertSoundsTone", {'x', 'y'}, k40, 1, 0, 2},
                      FullFieldCase{"InsertAtEndSoundsTone", {kEnd, 'x'}, k40, 5, 36, 1},
                      FullFieldCase{"OverwriteOnCharacterReplaces", {kInsert, 'X'}, "X" + k40.substr(1), 1, 1, 0},
                      FullFieldCase{"OverwriteBehindEndDropsSilently", {kEnd, kInsert, 'x', 'y'}, k40, 5, 36, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditField, LongInitialTextIsReturnedCutWithOnlyEnter) {
  Rig rig;
  rig.t.host.Char(kEnter);
  // 50 letters come back as 40 though no editing key was pressed: the cut is made to the initial
  // text itself.
  Outcome o = rig.Run(Letters(50));
  EXPECT_EQ(o.exit_code, ExitEnter);
  EXPECT_EQ(o.text, Letters(40));
}

TEST(EditField, InitialTextWithNulsIsKeptWhole) {
  // Another program's NULs are characters of the text: visiting the row
  // keeps them, and typing goes past them.
  static constexpr char kWithNuls[] = "desc \0 nul \0\0 x";
  // The length is passed because construction from a plain pointer would stop at the first NUL;
  // the minus 1 leaves out the literal's own closing NUL.
  const std::string with_nuls(kWithNuls, sizeof kWithNuls - 1);
  for (const bool typed : {false, true}) {
    Rig rig;
    if (typed) rig.Script({kEnd, 'y'});
    rig.t.host.Char(kEnter);
    Outcome o = rig.Run(with_nuls);
    EXPECT_EQ(o.text, typed ? with_nuls + "y" : with_nuls);
    EXPECT_EQ(rig.FieldCells().substr(0, 5), "desc ");
    EXPECT_EQ(rig.FieldCells()[5], '\0') << "a NUL shows as the blank of code 0";
  }
}

TEST(EditField, TextLongerThan255IsKeptWhole) {
  Rig rig;
  rig.Script({kEnd, 'x'});
  rig.t.host.Char(kEnter);
  const std::string long_text = Letters(300);
  // The maximum is raised to 300, the length of the text, so the x finds the field full and gives
  // one tone.
  Outcome o = rig.Run(long_text, -1, 0, 7, 44, 300);
  EXPECT_EQ(o.text, long_text);
  EXPECT_EQ(rig.t.host.tones.size(), 1u);  // full at its own length
}

TEST(EditField, PlacementAndColours) {
  struct Case {
    int foreground, background;
    int foreground_after, background_after;
    uint8_t attribute;
  };
  // Equal colours would hide the text, so 0 on 0 becomes 15 on 0. But 17 on 1 counts as different
  // and is kept: the 16 in it becomes the blink bit, which makes the attribute 91h.
  for (const Case& k : {Case{0, 7, 0, 7, 0x70}, Case{0, 0, 15, 0, 0x0F}, Case{17, 1, 17, 1, 0x91}}) {
    SCOPED_TRACE(k.foreground * 100 + k.background);
    Rig rig;
    rig.t.host.Char(kEnter);
    Outcome o = rig.Run("abc", -1, k.foreground, k.background);
    EXPECT_EQ(o.row, kRow);
    EXPECT_EQ(o.column, 43);
    EXPECT_EQ(o.foreground, k.foreground_after);
    EXPECT_EQ(o.background, k.background_after);
    EXPECT_EQ(rig.screen.foreground(), k.foreground_after);
    EXPECT_EQ(rig.screen.background(), k.background_after);
    for (int column = 43; column <= 79; ++column) EXPECT_EQ(rig.t.AttrAt(kRow, column), k.attribute) << column;
    // Columns 42 and 80 border the field and must keep the screen's own attribute.
    EXPECT_EQ(rig.t.AttrAt(kRow, 42), 0x07);
    EXPECT_EQ(rig.t.AttrAt(kRow, 80), 0x07);
    EXPECT_EQ(rig.FieldCells(), View("abc", 1));
  }
}

TEST(EditField, EveryExitKeyReturnsItsCodeAndTheText) {
  struct Case {
    uint16_t key;
    EditExit exit_code;
  };
  // Some exits have two keys: F10 (scan 68) acts like Alt-X, F2 (60) like Esc, Ctrl-R like Alt-R,
  // and Ctrl-G like F1.
  for (const Case& k :
       {Case{kEnter, ExitEnter}, Case{kEsc, ExitEscape}, Case{kUp, ExitUp}, Case{kDown, ExitDown},
        Case{kAltX, ExitQuit}, Case{kAltR, ExitRestore}, Case{kF1, ExitHelp}, Case{kCtrlU, ExitUndo},
        Case{Ext(68), ExitQuit}, Case{Ext(60), ExitEscape}, Case{kCtrlR, ExitRestore}, Case{kCtrlG, ExitHelp}}) {
    SCOPED_TRACE(k.key);
    Rig rig;
    // The x typed first shows that the edited text comes back with every one of these exits, Esc
    // included; what to do with it is left to the caller.
    rig.Script({'x', k.key});
    Outcome o = rig.Run("abc");
    EXPECT_EQ(o.exit_code, k.exit_code);
    EXPECT_EQ(o.text, "xabc");
    EXPECT_EQ(rig.CursorCell(), 1);  // the exit key moved nothing
    EXPECT_TRUE(rig.t.host.ScriptDone());
  }
}

TEST(EditField, KeysOutsideTheTableChangeNothing) {
  // Starting from cell 1, a wrong move to either side would be noticed.
  std::vector<uint16_t> keys = {kRight};
  for (uint16_t c = 1; c < 32; ++c)
    if (c != kEnter && c != kEsc && c != kBackspace && c != kCtrlU && c != kCtrlR && c != kCtrlG) keys.push_back(c);
  for (int scan = 1; scan < 256; ++scan) {
    switch (scan) {
      case 72:
      case 80:
      case 45:
      case 19:
      case 59:
      case 60:
      case 68:
      case 77:
      case 75:
      case 83:
      case 71:
      case 79:
      case 117: break;
      // Scan 82 gets in here too, and Script turns it into a real Insert press. The mode changes,
      // but neither text nor cells may.
      default: keys.push_back(Ext(static_cast<uint8_t>(scan)));
    }
  }
  keys.push_back(kTab);
  Rig rig;
  uint64_t starts_after_entry = 0;
  // Runs when the field first waits for input, after its opening drawing, so the count taken here
  // leaves that drawing out.
  rig.t.host.Step([&](pc::Machine& m) { starts_after_entry = m.retrace().starts(); });
  rig.Script(keys);
  rig.t.host.Char(kEnter);
  Outcome o = rig.Run("abc", false);  // waiting writes: every cell written costs a retrace
  EXPECT_EQ(o.exit_code, ExitEnter);
  EXPECT_EQ(o.text, "abc");
  EXPECT_EQ(rig.CursorCell(), 1);
  EXPECT_EQ(rig.RetraceStarts(), starts_after_entry);
  EXPECT_TRUE(rig.t.host.tones.empty());
}

// Ctrl-J (a line feed, key 240Ah) types the caller's line-break code as one
// character, inserted or over the one under the cursor, and shown as it is.
TEST(EditField, CtrlJTypesALineBreak) {
  constexpr uint16_t kCtrlJ = 0x240A;
  struct Case {
    std::vector<uint16_t> keys;
    // In the second row Insert switches to overwriting and Right moves to the b, which the line
    // break replaces. In the third, Backspace removes one of two breaks, so each counts as a
    // single character.
    std::string text;
  } cases[] = {
      {{kRight, kCtrlJ, 'x'}, "a\nxbc"},
      {{kInsert, kRight, kCtrlJ}, "a\nc"},
      {{kEnd, kCtrlJ, kCtrlJ, kBackspace}, "abc\n"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.line_break = '\n';
    rig.Script(c.keys);
    rig.t.host.Char(kEnter);
    Outcome o = rig.Run("abc");
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(rig.FieldCells(), View(c.text, 1));
  }
}

// With waiting writes each written cell costs one retrace start.
TEST(EditField, RedrawsOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::string initial;
    std::vector<uint16_t> setup;
    uint16_t key;
    uint64_t cells;
  };
  // A change costs nothing, one cell or the whole field of 37. An overwrite in the last cell costs
  // 38: with 36 letters the cursor stands in cell 36, the x is written there, and then the view
  // moves on by one and all 37 cells are drawn again.
  const Case cases[] = {
      {"OverwriteCharacter", "abc", {kInsert}, 'X', 1},
      {"OverwriteAppend", "abc", {kEnd, kInsert}, 'd', 1},
      {"OverwriteAtLastCellScrolls", Letters(36), {kEnd, kInsert}, 'x', 1 + kWidth},
      {"InsertCharacter", "abc", {}, 'X', kWidth},
      {"InsertIntoFullField", k40, {}, 'X', 0},
      {"LeftAtStart", "abc", {}, kLeft, 0},
      {"RightInsideText", "abc", {}, kRight, 0},
      {"HomeAtStart", "abc", {}, kHome, 0},
      {"EndOnShortText", "abc", {}, kEnd, 0},
      {"EndScrolls", k40, {}, kEnd, kWidth},
      {"DeleteBehindText", "abc", {kEnd}, kDelete, 0},
      {"Delete", "abc", {}, kDelete, kWidth},
      {"BackspaceAtStart", "abc", {}, kBackspace, 0},
      {"Backspace", "abc", {kRight}, kBackspace, kWidth},
      {"CtrlEndBehindText", "abc", {kEnd}, kCtrlEnd, 0},
      {"CtrlEnd", "abc", {}, kCtrlEnd, kWidth},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig;
    rig.Script(k.setup);
    uint64_t before = 0, after = 0;
    // The key under test is pressed from inside the script: this step reads the count after entry
    // and set-up, and the next one reads it once the key has been dealt with. The difference
    // belongs to that key alone.
    rig.t.host.Step([&](pc::Machine& m) {
      before = m.retrace().starts();
      m.PressKey(k.key);
    });
    rig.t.host.Step([&](pc::Machine& m) {
      after = m.retrace().starts();
      m.PressKey(kEnter);
    });
    rig.Run(k.initial, false);
    EXPECT_EQ(after - before, k.cells);
  }
}

TEST(EditField, InsertToggleSwitchesModesAndCursorShape) {
  Rig rig;
  std::vector<pc::Machine::Cursor> seen;
  auto look_then = [&](std::function<void(pc::Machine&)> next) {
    // next is copied into the step because it runs later, during Run, when the parameter no longer
    // exists; seen outlives Run and can be held by reference.
    rig.t.host.Step([&seen, next](pc::Machine& m) {
      seen.push_back(m.DisplayedCursor());
      next(m);
    });
  };
  look_then([](pc::Machine& m) { m.PressKey(pc::kInsertKey); });
  look_then([](pc::Machine& m) { m.PressKey('X'); });
  look_then([](pc::Machine& m) { m.PressKey(pc::kInsertKey); });
  look_then([](pc::Machine& m) { m.PressKey('Y'); });
  look_then([](pc::Machine& m) { m.PressKey(pc::kInsertKey); });
  look_then([](pc::Machine& m) { m.PressKey(kEnter); });
  Outcome o = rig.Run("abc");
  EXPECT_EQ(o.text, "XYbc");
  ASSERT_EQ(seen.size(), 6u);
  const int first_lines[] = {6, 0, 0, 6, 6, 0};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(seen[i].visible);
    EXPECT_EQ(seen[i].first_line, first_lines[i]);
    EXPECT_EQ(seen[i].last_line, 7);
    EXPECT_EQ(seen[i].row, kRow - 1);
  }
  // Left in overwrite mode: hidden, underline.
  pc::Machine::Cursor after = rig.t.machine().DisplayedCursor();
  EXPECT_FALSE(after.visible);
  EXPECT_EQ(after.first_line, 6);
  EXPECT_EQ(after.last_line, 7);

  // The toggle is still on: the next call starts in insert mode all the same.
  ASSERT_TRUE(rig.field.ShiftStateBit(7));
  rig.Script({'Z', kEnter});
  o = rig.Run("abc");
  EXPECT_EQ(o.text, "Zabc");
}

TEST(EditField, ShiftStateBitReadsTheBiosFlags) {
  Rig rig;
  // 81h sets bits 0 and 7. Asking for bit -1 or 8, outside the byte, must give false.
  rig.t.machine().SetShiftFlags(0x81);
  for (int n : {-1, 0, 1, 6, 7, 8}) EXPECT_EQ(rig.field.ShiftStateBit(n), n == 0 || n == 7) << n;
}

// A burst of characters faster than the field takes them: the BIOS buffer
// holds 15, so it arrives in chunks of 15.
TEST(EditField, BurstNeverExceedsTheMaximumLength) {
  std::string burst;
  std::string printable;
  for (int i = 0; burst.size() < 10000; ++i) {
    // Codes run through 1 to 255 again and again. The six that act as keys are left out, since
    // Enter or Esc would end the run early and Backspace would undo typing.
    unsigned char c = static_cast<unsigned char>(1 + i % 255);
    if (c == kEnter || c == kEsc || c == kBackspace || c == kCtrlU || c == kCtrlR || c == kCtrlG) continue;
    burst.push_back(static_cast<char>(c));
    // Codes below 32 are sent but not expected in the text, so this list is what the field should
    // have accepted.
    if (c >= 32) printable.push_back(static_cast<char>(c));
  }
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    Rig rig;
    if (overwrite) rig.Script({kInsert});
    for (size_t at = 0; at < burst.size(); at += 15) rig.t.host.Burst(burst.substr(at, 15));
    rig.t.host.Char(kEnter);
    Outcome o = rig.Run("");
    EXPECT_EQ(o.exit_code, ExitEnter);
    EXPECT_EQ(o.text, printable.substr(0, kMaxLength));
    // In insert mode each printable character after the 40th sounds a tone; in overwrite mode the
    // cursor is then behind the end, where characters are dropped silently.
    EXPECT_EQ(rig.t.host.tones.size(), overwrite ? 0 : printable.size() - kMaxLength);
    EXPECT_EQ(rig.FieldCells(), View(o.text, 5));
  }
}

// --- The mouse step ----------------------------------------------------------

struct ClickCase {
  const char* name;
  int row;
  // The character put in column 1 of the clicked row, which decides whether that row counts as
  // holding a name.
  char column1;
  EditExit exit_code;
  int click_row;
};

class MouseClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(MouseClick, LeftButton) {
  const ClickCase& k = GetParam();
  Rig rig(Config(true));
  ASSERT_TRUE(rig.mouse.present());
  rig.screen.DirectWrite(std::string(1, k.column1) + "NAME.TXT", k.row, 1, 0x0F, 0, -1);
  rig.PlacePointer(k.row, 20, 1);
  // An idle pass lets the field look at the mouse with no key waiting.
  rig.t.host.Nothing();
  // A click on a blank row doesn't end the edit, so that case needs Enter to come back; the others
  // end by themselves.
  if (k.exit_code == ExitEnter) rig.t.host.Char(kEnter);
  uint64_t before = rig.RetraceStarts();
  Outcome o = rig.Run("abc");
  EXPECT_EQ(o.exit_code, k.exit_code);
  EXPECT_EQ(o.click_row, k.click_row);
  EXPECT_EQ(o.text, "abc");
  if (k.exit_code == ExitMouseRow) {
    // A click on a name is followed by a wait of 1025 retrace starts, the same length as the first
    // waits when scrolling at an edge.
    EXPECT_EQ(rig.RetraceStarts() - before, 1025u);
  }
}

// Rows 5 and 21 are the outermost that take a click. On rows 3 and 23 the held button is not
// reported as a click: the pointer's place alone gives Up or Down, and click_row stays 0.
INSTANTIATE_TEST_SUITE_P(Rows, MouseClick,
                         ::testing::Values(ClickCase{"NameRow12", 12, 'F', ExitMouseRow, 12},
                                           ClickCase{"FirstListRow", 5, 'F', ExitMouseRow, 5},
                                           ClickCase{"LastListRow", 21, 'F', ExitMouseRow, 21},
                                           ClickCase{"BlankColumn1", 12, ' ', ExitEnter, 0},
                                           ClickCase{"Row3AutoScrollsOnly", 3, 'F', ExitUp, 0},
                                           ClickCase{"Row23AutoScrollsOnly", 23, 'F', ExitDown, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditFieldMouse, GraphicPointerOnBlankColumn1IsNoClick) {
  Rig rig(Config(true, true));
  ASSERT_TRUE(rig.mouse.present());
  ASSERT_TRUE(rig.mouse_state.GraphicPointer);
  // Pointing at column 1 puts the arrow on the very cell that is tested for a name. Its code isn't
  // a blank, so reading the screen as it stands would take an empty row for a file.
  rig.PlacePointer(12, 1, 1);
  bool arrow_in_column1 = false;
  rig.t.host.Step([&](pc::Machine&) { arrow_in_column1 = rig.t.CharAt(12, 1) != ' '; });
  rig.t.host.Char(kEnter);
  Outcome o = rig.Run("abc");
  EXPECT_TRUE(arrow_in_column1);  // the arrow's borrowed code stands there while the field waits
  EXPECT_EQ(o.exit_code, ExitEnter);
  EXPECT_EQ(o.click_row, 0);
}

TEST(EditFieldMouse, KeyInTheSamePassAsAClick) {
  struct Case {
    uint16_t key;
    std::string text;
    EditExit exit_code;
  };
  // A typed character or a cursor move is carried out and the click then ends the edit. A key that
  // ends the edit itself wins with its own code, but click_row still reports 12.
  for (const Case& k : {Case{'x', "xabc", ExitMouseRow}, Case{kEnter, "abc", ExitEnter},
                        Case{kRight, "abc", ExitMouseRow}, Case{kUp, "abc", ExitUp}}) {
    SCOPED_TRACE(k.key);
    Rig rig(Config(true));
    rig.screen.DirectWrite("FILE.TXT", 12, 1, 0x0F, 0, -1);
    rig.PlacePointer(12, 20, 1);
    rig.t.host.Key(k.key);  // arrives at the poll after the click was read
    Outcome o = rig.Run("abc");
    EXPECT_EQ(o.exit_code, k.exit_code);
    EXPECT_EQ(o.text, k.text);
    EXPECT_EQ(o.click_row, 12);
    EXPECT_TRUE(rig.t.host.ScriptDone());
  }
}

// The pointer resting above or below the list: every call returns at once,
// the waits shorten as the repeats grow, and leaving the edge resets them.
TEST(EditFieldMouse, AutoScrollSpeedsUpAndResets) {
  struct Case {
    int row;
    EditExit exit_code;
  };
  for (const Case& k : {Case{2, ExitUp}, Case{24, ExitDown}}) {
    SCOPED_TRACE(k.row);
    Rig rig(Config(true));
    rig.PlacePointer(k.row, 40, 0);
    // 75 calls pass both changes of speed: calls 1 to 29 wait 1025 starts, 30 to 70 wait 525, and
    // from 71 on there is no wait.
    for (int call = 1; call <= 75; ++call) {
      rig.t.host.Nothing();
      uint64_t before = rig.RetraceStarts();
      Outcome o = rig.Run("abc");
      ASSERT_EQ(o.exit_code, k.exit_code) << call;
      uint64_t expected = call < 30 ? 1025 : call <= 70 ? 525 : 0;
      ASSERT_EQ(rig.RetraceStarts() - before, expected) << call;
    }
    // Row 5 is away from both edges, so this run ends by Enter and must clear both counters.
    rig.PlacePointer(5, 40, 0);
    rig.t.host.Char(kEnter);
    EXPECT_EQ(rig.Run("abc").exit_code, ExitEnter);
    EXPECT_EQ(rig.field_state.ScrollUpRepeats, 0);
    EXPECT_EQ(rig.field_state.ScrollDownRepeats, 0);
    rig.PlacePointer(k.row, 40, 0);
    rig.t.host.Nothing();
    uint64_t before = rig.RetraceStarts();
    EXPECT_EQ(rig.Run("abc").exit_code, k.exit_code);
    // After the reset the next scroll is slow again, with the full first wait.
    EXPECT_EQ(rig.RetraceStarts() - before, 1025u);
  }
}

TEST(EditFieldMouse, RepeatsStopAtTheirCeiling) {
  Rig rig(Config(true));
  rig.PlacePointer(1, 40, 0);
  // 32767 is the largest signed 16-bit number. One more repeat must leave it there; wrapping to a
  // negative count would bring the long waits back.
  rig.field_state.ScrollUpRepeats = 32767;
  rig.t.host.Nothing();
  uint64_t before = rig.RetraceStarts();
  EXPECT_EQ(rig.Run("abc").exit_code, ExitUp);
  EXPECT_EQ(rig.field_state.ScrollUpRepeats, 32767);
  EXPECT_EQ(rig.RetraceStarts() - before, 0u);
}

TEST(EditFieldMouse, WithoutADriverNothingIsReported) {
  Rig rig(Config(false));
  ASSERT_FALSE(rig.mouse.present());
  // A button held on a name row, then on the top row: the machine has no
  // driver, so none of it reaches the field.
  rig.screen.DirectWrite("FILE.TXT", 12, 1, 0x0F, 0, -1);
  rig.PlacePointer(12, 20, 1);
  rig.t.host.Nothing(3);
  // Moves the held button to row 1, where a driver would cause scrolling; the idle passes before
  // and after give the field time to notice either position.
  rig.t.host.Mouse(1, 1, 1);
  rig.t.host.Nothing(3);
  rig.t.host.Char(kEnter);
  uint64_t before = rig.RetraceStarts();
  Outcome o = rig.Run("abc");
  EXPECT_EQ(o.exit_code, ExitEnter);
  EXPECT_EQ(o.click_row, 0);
  // No wait was made either, so the mouse step didn't even start a delay.
  EXPECT_EQ(rig.RetraceStarts() - before, 0u);
}

}  // namespace
