// The one-line editor in which a description is edited; it also turns mouse
// clicks and the pointer resting above or below the list into exit codes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "edit/edit_exit.h"
#include "mouse/mouse_interface.h"
#include "screen/text_screen.h"

namespace edit {

// The field's state that lives between calls.
struct EditFieldState {
  int16_t ScrollUpRepeats = 0;
  int16_t ScrollDownRepeats = 0;
};

// One call of the field.
struct EditRequest {
  std::string_view initial{};  // the text to edit
  int row = 1;
  int column = 2;                      // one right of the field's first cell
  int foreground = 0, background = 0;  // 0 on 0 is shown as 15 on 0
  int width = 1;
  int maximum_length = 0;
  bool fast = true;  // write without waiting for the display's retrace
  // The code Ctrl-J (key 240Ah, a line feed) types as a line break, in
  // insert and overwrite alike; 0: the key types nothing.
  char line_break = 0;
};

struct EditResult {
  std::string text;
  EditExit exit = EditExit::ExitNone;
  // The list row a click chose, also when a key in the same pass changed
  // the exit; 0 when there was no click.
  int click_row = 0;
  // Where the field stood (its first cell) and its colours.
  int row = 0, column = 0, foreground = 0, background = 0;
};

class EditField {
 public:
  EditField(screen::TextScreen& screen, mouse::MouseInterface& mouse) : screen_(screen), mouse_(mouse) {}

  EditResult Run(const EditRequest& request);

  // Bit n of the BIOS shift flags (INT 16h function 02h); false outside 0..7.
  bool ShiftStateBit(int n);

  // Forgets what earlier runs of the program left.
  void Reset() { state_ = EditFieldState{}; }
  // Open to tests that start from a given repeat count.
  EditFieldState& state() { return state_; }

 private:
  screen::TextScreen& screen_;
  mouse::MouseInterface& mouse_;
  EditFieldState state_;
};

}  // namespace edit
