// The interactive phase: the list area, the edit field on the current row,
// the moves and scrolls, undo, the help window and the three ways out.
#include <algorithm>
#include <string>

#include "app/program.h"
#include "edit/edit_exit.h"
#include "screen/draw_window.h"

namespace app {

namespace {

constexpr int kFirstListRow = 5;
constexpr int kLastListRow = 21;
constexpr int kListAttr = 0x0F;  // 15 on 0
constexpr int kFieldFirstColumn = 43;
constexpr int kFieldLastColumn = 79;
constexpr int kFieldWidth = kFieldLastColumn - kFieldFirstColumn + 1;
constexpr int kTypedLength = 40;
constexpr int kLongTypedLength = 511;  // where other programs allow long descriptions
constexpr int kPage = 0;
constexpr bool kFast = true;
// Grows from its centre, shadow at the lower right.
constexpr screen::Window kHelpWindow{.top = 7, .left = 20, .bottom = 18, .right = 57,
                                     .style = screen::FrameStyle::kSingle, .foreground = 15, .background = 5,
                                     .explode = 10, .shadow = -3};

std::string ListRow(const ProgramState& s, int entry) {
  if (entry < 0 || entry > s.LastEntry) return std::string(45, ' ');
  const std::string& description = s.Entries.Description[entry];
  return s.Entries.Listing[entry] + "  " + description.substr(0, kFieldWidth);
}

void MoveDown(ProgramState& s, screen::TextScreen& screen, mouse::MouseInterface& mouse) {
  mouse.MouseHide();
  screen.PaintRow(s.CurrentRow, kFieldFirstColumn, kFieldLastColumn, kListAttr);
  ++s.CurrentRow;
  ++s.CurrentEntry;
  if (s.CurrentRow > kLastListRow) {
    s.CurrentRow = kLastListRow;
    screen.ScrollUp(kFirstListRow, 1, kLastListRow, 80, 1);
    // The field draws this row's description when it opens on it.
    screen.DirectWrite(s.Entries.Listing[s.CurrentEntry], kLastListRow, 1, kListAttr, kPage, kFast);
  }
  mouse.MouseShow();
}

void MoveUp(ProgramState& s, screen::TextScreen& screen, mouse::MouseInterface& mouse) {
  mouse.MouseHide();
  screen.PaintRow(s.CurrentRow, kFieldFirstColumn, kFieldLastColumn, kListAttr);
  --s.CurrentRow;
  --s.CurrentEntry;
  if (s.CurrentRow < kFirstListRow) {
    s.CurrentRow = kFirstListRow;
    screen.ScrollDown(kFirstListRow, 1, kLastListRow, 80, 1);
    screen.DirectWrite(s.Entries.Listing[s.CurrentEntry], kFirstListRow, 1, kListAttr, kPage, kFast);
  }
  mouse.MouseShow();
}

void JumpToClickedRow(ProgramState& s, screen::TextScreen& screen, int click_row) {
  screen.PaintRow(s.CurrentRow, kFieldFirstColumn, kFieldLastColumn, kListAttr);
  // The field reports only rows that show an entry in column 1.
  int d = click_row - s.CurrentRow;
  s.CurrentRow += d;
  s.CurrentEntry += d;
}

}  // namespace

void Program::DrawList(int top_entry) {
  screen_.ScrollUp(kFirstListRow, 1, kLastListRow, 80, 0);
  for (int row = kFirstListRow; row <= kLastListRow; ++row)
    screen_.DirectWrite(ListRow(state_, top_entry + row - kFirstListRow), row, 1, kListAttr, kPage, kFast);
}

namespace {

int TypedLengthFor(const ProgramState& s, int setting) {
  if (setting > 0) return setting;
  const auto begin = s.Entries.Description.begin();
  const bool long_ones = std::any_of(begin, begin + (s.LastEntry + 1),
                                     [](const std::string& d) { return d.size() > static_cast<size_t>(kTypedLength); });
  return long_ones ? kLongTypedLength : kTypedLength;
}

}  // namespace

BrowseEnd Program::BrowseLoop() {
  ProgramState& s = state_;
  // A file that already holds long descriptions comes from programs that allow them.
  const int typed_length = TypedLengthFor(s, machine_.config().description_max);
  for (;;) {
    s.UndoText = s.Entries.Description[s.CurrentEntry];
    bool arrived = false;
    while (!arrived) {
      std::string& description = s.Entries.Description[s.CurrentEntry];
      // A description read from the file may be longer than what a user may
      // type; visiting its row must not cut it.
      int maximum_length = std::max(typed_length, static_cast<int>(description.size()));
      const edit::EditResult edited = field_.Run({.initial = description,
                                                  .row = s.CurrentRow,
                                                  .column = kFieldFirstColumn + 1,
                                                  .foreground = 0,
                                                  .background = 7,
                                                  .width = kFieldWidth,
                                                  .maximum_length = maximum_length});
      description = edited.text;

      switch (edited.exit) {
        case edit::EditExit::ExitUndo:
          description = s.UndoText;
          break;
        case edit::EditExit::ExitHelp:
          ShowHelp();
          break;
        case edit::EditExit::ExitDown:
        case edit::EditExit::ExitEnter:
          if (s.CurrentEntry < s.LastEntry) MoveDown(s, screen_, mouse_);
          arrived = true;
          break;
        case edit::EditExit::ExitUp:
          if (s.CurrentEntry > 0) MoveUp(s, screen_, mouse_);
          arrived = true;
          break;
        case edit::EditExit::ExitRestore:
          mouse_.MouseHide();
          return BrowseEnd::kRestore;
        case edit::EditExit::ExitEscape:
          s.SaveOnExit = true;
          return BrowseEnd::kLeave;
        case edit::EditExit::ExitMouseRow:
          if (edited.click_row >= kFirstListRow && edited.click_row <= kLastListRow)
            JumpToClickedRow(s, screen_, edited.click_row);
          arrived = true;
          break;
        case edit::EditExit::ExitQuit:
          s.SaveOnExit = false;
          return BrowseEnd::kLeave;
        default:
          break;
      }
    }
  }
}

void Program::ShowHelp() {
  ProgramState& s = state_;
  int top_entry = s.CurrentEntry - (s.CurrentRow - kFirstListRow);
  mouse_.MouseHide();
  screen::DrawWindow(screen_, kHelpWindow);

  screen_.SetCursor(6, 20);
  screen_.SetColors(15, 5);
  screen_.PrintText("\xB4 ", false);
  screen_.SetColors(11);
  screen_.PrintText("Help!", false);
  screen_.SetColors(15);
  screen_.PrintText(" \xC3", true);

  struct HelpLine {
    int row;
    const char* text;
  };
  static constexpr HelpLine kHelpText[] = {
      {8, "Alt-R   Restore all descriptions"},
      {9, "Ctrl-U  Undo changes on current line"},
      {10, "\x18\x19      Move editing field up/down"},
      {12, "  Editing field uses all standard"},
      {13, "  editing command keys."},
      {15, "Alt-X   Exit without saving changes"},
      {16, "Esc     Exit and save changes"},
      {18, "     Press any key to continue"},
  };
  for (const HelpLine& line : kHelpText) {
    screen_.SetCursor(line.row, 21);
    screen_.PrintText(line.text, true);
  }
  mouse_.MouseShow();

  for (;;) {
    const mouse::ButtonState buttons = mouse_.MouseButtons();
    if (!screen_.PollKey().empty() || buttons.left || buttons.right) break;
  }

  mouse_.MouseHide();
  DrawList(top_entry);
  if (mouse_.present()) screen_.RetraceDelay(40);
  mouse_.MouseShow();
}

}  // namespace app
