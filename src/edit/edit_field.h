// The one-line editor in which a description is edited; it also turns mouse
// clicks and the pointer resting above or below the list into exit codes.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "edit/edit_exit.h"
#include "mouse/mouse_interface.h"
#include "screen/text_screen.h"

namespace edit {

struct FieldRecord {
  int16_t marker = 0;
  int16_t window = 0;
  std::array<char, 255> text{};
  int16_t foreground = 0, background = 0, row = 0, column = 0, width = 0, maximum_length = 0;
};

struct FieldWindow {
  int16_t unused0 = 0, origin_row = 0, origin_column = 0;
};

// The field's state that lives between calls.
struct EditFieldState {
  int16_t ScrollUpRepeats = 0;
  int16_t ScrollDownRepeats = 0;
  std::array<FieldRecord, 2> FieldRecords{};
  std::array<FieldWindow, 2> FieldWindows{};
};

class EditField {
 public:
  // mouse_present is read, mouse_click_row written (the main program's).
  EditField(screen::TextScreen& screen, mouse::MouseInterface& mouse, const int16_t& mouse_present,
            int16_t& mouse_click_row)
      : screen_(screen), mouse_(mouse), mouse_present_(mouse_present), mouse_click_row_(mouse_click_row) {}

  void Run(std::string& result, const std::string& initial, int& row, int& column, int& foreground,
           int& background, int width, int maximum_length, int& exit_code, int fast);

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
  const int16_t& mouse_present_;
  int16_t& mouse_click_row_;
};

}  // namespace edit
