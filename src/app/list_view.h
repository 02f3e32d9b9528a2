// The list of entries on the screen: which entry each row shows, the moves
// and scrolls of the current row, and the clearing of the list's area.
#pragma once
#include <string>

#include "app/program_state.h"
#include "mouse/mouse_interface.h"
#include "screen/text_screen.h"

namespace app {

// A list row's text: the entry's listing and as much of its description as
// the field shows; blanks for a row past the last entry.
std::string ListRow(const ProgramState& state, int entry);

// The current row and entry live in the program's state (CurrentRow,
// CurrentEntry); the view moves them together.
class ListView {
 public:
  ListView(ProgramState& state, screen::TextScreen& screen, mouse::MouseInterface& mouse)
      : state_(state), screen_(screen), mouse_(mouse) {}

  // Every row of the list, top_entry on the first.
  void Draw(int top_entry);
  // The entry on the list's first row.
  int TopEntry() const;
  // The first entry current, on the first row.
  void Home();
  // One entry on, scrolling the list at its last row (the pointer hidden
  // meanwhile); the old row's description goes back to the list's colours.
  void MoveDown();
  void MoveUp();
  // Whether the row is one of the list's.
  static bool Shows(int row);
  // The entry of a row of the list current; the row shows an entry.
  void JumpToRow(int row);
  // Blanks the list's rows.
  void Clear();
  // Blanks everything below the title: the list, the message and the
  // status frame, for the program's last words.
  void ClearBelowTitle();

 private:
  void UnmarkCurrentRow();
  // One entry down (1) or up (-1).
  void Step(int step);

  ProgramState& state_;
  screen::TextScreen& screen_;
  mouse::MouseInterface& mouse_;
};

}  // namespace app
