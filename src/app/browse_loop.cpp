// The interactive phase: the edit field on the current row, the moves
// through the list, undo, help and the three ways out.
#include <algorithm>
#include <string>

#include "app/help_window.h"
#include "app/program.h"
#include "edit/edit_exit.h"
#include "screen/screen_layout.h"

namespace app {

namespace {

using namespace screen::layout;

constexpr int kTypedLength = 40;
constexpr int kLongTypedLength = 511;  // where other programs allow long descriptions

int TypedLengthFor(const ProgramState& s, int setting) {
  if (setting > 0) return setting;
  const auto begin = s.Entries.Description.begin();
  const bool long_ones = std::any_of(begin, begin + (s.LastEntry + 1),
                                     [](const std::string& d) { return d.size() > static_cast<size_t>(kTypedLength); });
  return long_ones ? kLongTypedLength : kTypedLength;
}

}  // namespace

void Program::DrawList(int top_entry) { list_.Draw(top_entry); }

BrowseEnd Program::BrowseLoop() {
  ProgramState& s = state_;
  // A file that already holds long descriptions comes from programs that allow them.
  const int typed_length = TypedLengthFor(s, machine_.config().description_max);
  for (;;) {
    // The text the row had on arrival, which Undo brings back: the
    // description itself until an edit changes it, then moved here (a long
    // description is never copied for it).
    bool undo_held = false;
    s.UndoText.clear();
    bool arrived = false;
    while (!arrived) {
      std::string& description = s.Entries.Description[s.CurrentEntry];
      // A description read from the file may be longer than what a user may
      // type; visiting its row must not cut it.
      int maximum_length = std::max(typed_length, static_cast<int>(description.size()));
      edit::EditResult edited = field_.Run({.initial = description,
                                            .row = s.CurrentRow,
                                            .column = kFieldFirstColumn + 1,
                                            .foreground = 0,
                                            .background = 7,
                                            .width = kFieldWidth,
                                            .maximum_length = maximum_length,
                                            .line_break = kLineBreak});
      if (edited.text != description) {
        if (!undo_held) s.UndoText = std::move(description);
        undo_held = true;
        description = std::move(edited.text);
      }

      switch (edited.exit) {
        case edit::EditExit::ExitUndo:
          if (undo_held) description = std::move(s.UndoText);
          undo_held = false;
          break;
        case edit::EditExit::ExitHelp: ShowHelp(); break;
        case edit::EditExit::ExitDown:
        case edit::EditExit::ExitEnter:
          if (s.CurrentEntry < s.LastEntry) list_.MoveDown();
          arrived = true;
          break;
        case edit::EditExit::ExitUp:
          if (s.CurrentEntry > 0) list_.MoveUp();
          arrived = true;
          break;
        case edit::EditExit::ExitRestore: mouse_.MouseHide(); return BrowseEnd::kRestore;
        case edit::EditExit::ExitEscape: s.SaveOnExit = true; return BrowseEnd::kLeave;
        case edit::EditExit::ExitMouseRow:
          if (ListView::Shows(edited.click_row)) list_.JumpToRow(edited.click_row);
          arrived = true;
          break;
        case edit::EditExit::ExitQuit: s.SaveOnExit = false; return BrowseEnd::kLeave;
        default: break;
      }
    }
  }
}

void Program::ShowHelp() {
  const int top_entry = list_.TopEntry();
  ShowHelpWindow(screen_, mouse_);
  mouse_.MouseHide();
  list_.Draw(top_entry);
  if (mouse_.present()) screen_.RetraceDelay(40);
  mouse_.MouseShow();
}

}  // namespace app
