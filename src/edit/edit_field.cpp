/*
 * Runs one call of a one-row text editor on a text-mode screen. Run copies the text, cut to its
 * limit, into a FieldSession, draws it, then repeats a mouse step and a key step until exit is no
 * longer ExitNone. The two steps share exit, so a key in the same pass can replace what the mouse
 * chose. Text, view and cursor end with the call, while the scroll counts stay in EditFieldState,
 * which lets scrolling speed up over successive calls.
 */
#include "edit/edit_field.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "pc/interrupts.h"
#include "screen/screen_layout.h"

namespace edit {

using enum EditExit;

namespace {

constexpr int kInsertToggleBit = 7;
constexpr int kToneHertz = 900;
constexpr double kToneTicks = 0.1;
constexpr int kClickDelay = 40;
constexpr int kScrollDelay = 40;
constexpr int kFastScrollDelay = 20;
// Counted in successive passes with the pointer outside the list: passes 1 to 29 wait 40, 30 to 70
// wait 20, and from 71 on there is no wait.
constexpr int kFastScrollFrom = 30;
constexpr int kFastScrollTo = 70;
using screen::layout::kFirstListRow;
using screen::layout::kLastListRow;

// Characters and scan codes of the key table.
constexpr uint8_t kEnter = 13, kEscape = 27, kCtrlU = 21, kBackspace = 8, kCtrlJ = 10;
// Scan codes, compared for extended keys; the line above holds character codes. The same number
// can occur in both: 75 is Left here but the letter K as a character.
constexpr uint8_t kUp = 72, kDown = 80, kAltX = 45, kAltR = 19, kF1 = 59, kRight = 77, kLeft = 75, kDelete = 83,
                  kHome = 71, kEnd = 79, kCtrlEnd = 117;
// Keys that every terminal delivers, for the actions whose own keys some
// lose (Alt as an 8-bit character under tmux and screen, F1 taken by the
// terminal's help, Esc held by screen): as in the file managers, F10 leaves
// and F2 saves; Ctrl-R reads again (a panel's re-read), Ctrl-G is help.
constexpr uint8_t kF2 = 60, kF10 = 68, kCtrlR = 18, kCtrlG = 7;

screen::CursorSettings CursorVisible(bool visible) {
  screen::CursorSettings settings;
  settings.visible = visible;
  return settings;
}

// The working state of one call and the steps of its loop.
class FieldSession {
 public:
  FieldSession(EditField& field, screen::TextScreen& screen, mouse::MouseInterface& mouse, EditFieldState& state)
      : field_(field), screen_(screen), mouse_(mouse), state_(state) {}

  std::string text;
  int row = 0, first_column = 0, width = 0, maximum_length = 0, attribute = 0;
  bool fast = true;
  char line_break = 0;
  // The first character shown (1-based) and the cursor's cell in the field (0-based).
  int view_start = 1, cursor_cell = 0;
  // KeyStep compares the Insert toggle with this, so a call starts in insert mode whichever way
  // the toggle stood.
  bool insert_toggle_at_entry = false;
  EditExit exit = ExitNone;
  int click_row = 0;

  // The cells the field shows: its width of the text from view_start on,
  // blanks past the text's end (never a copy of a long text).
  std::string Shown() const {
    // substr throws when its start is past the end, hence the clamp. With "abcdefghij", width 4
    // and view_start 8, from is 7 and the result is "hij" and one blank.
    const size_t from = std::min(static_cast<size_t>(std::max(view_start - 1, 0)), text.size());
    std::string shown = text.substr(from, static_cast<size_t>(std::max(width, 0)));
    shown.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    return shown;
  }

  void Redraw() {
    screen_.SetCursor(CursorVisible(false));
    screen_.DirectWrite(Shown(), row, first_column, attribute, 0, fast);
  }

  void MouseStep() {
    // The row read last stays while the mouse gives none.
    const mouse::MouseReading reading = mouse_.MouseRead();
    if (reading.position) pointer_row_ = reading.position->row;
    if (reading.buttons.left) {
      screen_.SetCursor(CursorVisible(false));
      mouse_.MouseHide();
      // A row outside the list, or one with a blank in column 1, takes no click. The pointer is
      // hidden before the cell is read.
      if (screen_.ReadScreenChar(pointer_row_, 1) != ' ' && pointer_row_ >= kFirstListRow &&
          pointer_row_ <= kLastListRow) {
        click_row = pointer_row_;
        exit = ExitMouseRow;
        screen_.RetraceDelay(kClickDelay);
      }
      mouse_.MouseShow();
      screen_.SetCursor(CursorVisible(true));
    }
    // Without a mouse, pointer_row_ may still hold its initial 0, which must not pass for a
    // pointer resting above the list.
    if (!mouse_.present()) return;
    if (pointer_row_ < kFirstListRow) {
      AutoScroll(ExitUp, state_.ScrollUpRepeats);
    } else {
      state_.ScrollUpRepeats = 0;
    }
    if (pointer_row_ > kLastListRow) {
      AutoScroll(ExitDown, state_.ScrollDownRepeats);
    } else {
      state_.ScrollDownRepeats = 0;
    }
  }

  void KeyStep() {
    bool insert_mode = field_.ShiftStateBit(kInsertToggleBit) == insert_toggle_at_entry;
    screen::CursorSettings cursor;
    cursor.first_line = insert_mode ? 6 : 0;
    cursor.last_line = 7;
    cursor.row = row;
    cursor.column = first_column + cursor_cell;
    cursor.visible = true;
    screen_.SetCursor(cursor);
    const screen::Key key = screen_.PollKey();
    if (key.none()) return;

    // Taken before the key acts, to tell whether a requested redraw changes anything: Home at the
    // start of the text asks for one, but view and cells compare equal and nothing is written.
    const std::string shown_before = Shown();
    const int view_before = view_start;
    redraw_ = false;
    if (key.extended()) {
      ExtendedKey(key.code);
    } else {
      CharacterKey(key.code, insert_mode);
    }
    // Cells that would only be written again as they are stay untouched.
    if (redraw_ && (view_start != view_before || Shown() != shown_before)) {
      mouse_.MouseHide();
      Redraw();
      mouse_.MouseShow();
    }
  }

 private:
  int Length() const { return static_cast<int>(text.size()); }
  // The cursor's position in the text, 1-based.
  int Position() const { return view_start + cursor_cell; }

  // Sets the scroll exit, then waits for a time that shrinks as repeats grows. The count belongs
  // to EditFieldState, so it carries on in the next Run.
  void AutoScroll(EditExit scroll, int16_t& repeats) {
    exit = scroll;
    // Held at its ceiling: a wrap to negative would bring the slow steps back.
    if (repeats < std::numeric_limits<int16_t>::max()) ++repeats;
    if (repeats < kFastScrollFrom) {
      screen_.RetraceDelay(kScrollDelay);
    } else if (repeats <= kFastScrollTo) {
      screen_.RetraceDelay(kFastScrollDelay);
    }
  }

  void ExtendedKey(uint8_t scan) {
    switch (scan) {
      case kUp: exit = ExitUp; break;
      case kDown: exit = ExitDown; break;
      case kAltX:
      case kF10: exit = ExitQuit; break;
      case kAltR: exit = ExitRestore; break;
      case kF1: exit = ExitHelp; break;
      case kF2: exit = ExitEscape; break;
      case kRight: CursorRight(); break;
      case kLeft:
        if (--cursor_cell < 0) {
          cursor_cell = 0;
          if (view_start > 1) {
            --view_start;
            redraw_ = true;
          }
        }
        break;
      case kDelete:
        if (Position() <= Length()) {
          text.erase(Position() - 1, 1);
          redraw_ = true;
        }
        break;
      case kHome:
        view_start = 1;
        cursor_cell = 0;
        redraw_ = true;
        break;
      case kEnd:
        // The cursor goes to the cell after the last character, so a text exactly as long as the
        // field already scrolls. With 10 characters and width 4, cursor_cell is 3 and view_start
        // 8, which makes Position() 11.
        if (Length() >= width) {
          cursor_cell = width - 1;
          view_start = Length() - width + 2;
        } else {
          view_start = 1;
          cursor_cell = Length();
        }
        redraw_ = true;
        break;
      case kCtrlEnd:
        // Cuts from the cursor on: with the cursor on the d of "abcdef", Position() is 4 and "abc"
        // stays. Position() is at most Length() + 1, so resize adds nothing.
        text.resize(Position() - 1);
        redraw_ = true;
        break;
      default: break;
    }
  }

  void CharacterKey(uint8_t key, bool insert_mode) {
    switch (key) {
      case kEnter: exit = ExitEnter; return;
      case kEscape: exit = ExitEscape; return;
      case kCtrlU: exit = ExitUndo; return;
      case kCtrlR: exit = ExitRestore; return;
      case kCtrlG: exit = ExitHelp; return;
      case kBackspace: Backspace(); return;
      case kCtrlJ:
        if (line_break != 0) Type(line_break, insert_mode);
        return;
      default: break;
    }
    if (key >= 32) Type(static_cast<char>(key), insert_mode);
  }

  void Backspace() {
    if (Position() <= 1) return;
    text.erase(Position() - 2, 1);
    redraw_ = true;
    if (cursor_cell == 0) {
      --view_start;
    } else if (cursor_cell == 1) {
      // In a scrolled field the view moves instead of the cursor, which keeps the character before
      // the cursor in sight: view_start 3 and cell 1 become view_start 2 and cell 1, so position 4
      // becomes 3.
      if (view_start > 1) {
        --view_start;
      } else {
        cursor_cell = 0;
      }
    } else {
      --cursor_cell;
    }
  }

  void Type(char typed, bool insert_mode) {
    if (insert_mode) {
      if (Length() >= maximum_length) {
        screen_.PlayTone(kToneHertz, kToneTicks);
        return;
      }
      // The text must grow before CursorRight runs, as that refuses to step beyond Length() + 1.
      text.insert(text.begin() + (Position() - 1), typed);
      redraw_ = true;
      CursorRight();
      return;
    }
    if (Position() == Length() + 1) {
      if (Length() < maximum_length) {
        text.push_back(typed);
        WriteCursorCell(typed);
      }
    } else {
      text[Position() - 1] = typed;
      WriteCursorCell(typed);
    }
    CursorRight();
  }

  void WriteCursorCell(char typed) {
    // Relies on KeyStep having put the screen's cursor on the current cell earlier in this pass.
    int cursor_row = screen_.CursorRow(), cursor_column = screen_.CursorColumn();
    screen_.SetCursor(CursorVisible(false));
    mouse_.MouseHide();
    screen_.DirectWrite(std::string_view(&typed, 1), cursor_row, cursor_column, attribute, 0, fast);
    mouse_.MouseShow();
    screen_.SetCursor(CursorVisible(true));
  }

  // Steps first and takes the step back if it went beyond the cell after the last character. At
  // the right edge the view moves instead: with width 4, view_start 1 and cell 3 become view_start
  // 2 and cell 3.
  void CursorRight() {
    ++cursor_cell;
    if (Position() > Length() + 1 || Position() > maximum_length + 1) {
      --cursor_cell;
    } else if (cursor_cell == width) {
      ++view_start;
      cursor_cell = width - 1;
      redraw_ = true;
    }
  }

  EditField& field_;
  screen::TextScreen& screen_;
  mouse::MouseInterface& mouse_;
  EditFieldState& state_;
  int pointer_row_ = 0;
  bool redraw_ = false;
};

}  // namespace

bool EditField::ShiftStateBit(int n) {
  if (n < 0 || n > 7) return false;
  pc::Registers registers;
  registers.set_ah(0x02);
  screen_.machine().Interrupt(pc::kKeyboardBios, registers);
  return (registers.al() >> n) & 1;
}

EditResult EditField::Run(const EditRequest& request) {
  mouse_.MouseHide();
  int foreground = request.foreground, background = request.background;
  if (foreground == 0 && background == 0) foreground = 15;

  screen_.SetCursor(request.row, request.column - 1);
  screen_.SetColors(foreground, background);

  FieldSession session(*this, screen_, mouse_, state_);
  session.attribute = screen::TextScreen::MakeAttr(foreground, background);
  EditResult result;
  result.row = request.row;
  result.column = request.column - 1;
  result.foreground = foreground;
  result.background = background;
  session.row = result.row;
  session.first_column = result.column;
  session.width = request.width;
  // A negative limit would become a huge count in the cast below and let the whole text in.
  session.maximum_length = std::max(request.maximum_length, 0);
  session.fast = request.fast;
  session.line_break = request.line_break;
  // The text is taken whole up to the longest the field allows, NULs that
  // another program wrote included.
  session.text = std::string(request.initial.substr(0, static_cast<size_t>(session.maximum_length)));
  session.insert_toggle_at_entry = ShiftStateBit(kInsertToggleBit);
  session.Redraw();
  mouse_.MouseShow();

  // KeyStep runs even after MouseStep has set an exit, so a key typed during scrolling still edits
  // the text that is returned.
  while (session.exit == ExitNone) {
    session.MouseStep();
    session.KeyStep();
  }

  mouse_.MouseHide();
  // Puts the underline shape back, in case overwrite mode left a block, and leaves the cursor
  // hidden.
  screen::CursorSettings cursor = CursorVisible(false);
  cursor.first_line = 6;
  cursor.last_line = 7;
  screen_.SetCursor(cursor);
  mouse_.MouseShow();
  result.text = std::move(session.text);
  result.exit = session.exit;
  result.click_row = session.click_row;
  return result;
}

}  // namespace edit
