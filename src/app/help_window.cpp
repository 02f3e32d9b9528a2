/*
 * Draws the key help inside a frame and then polls the mouse and keyboard in a loop until either
 * answers. The pointer is hidden before the first stroke of drawing and shown again before the
 * loop, which itself draws nothing.
 */
#include "app/help_window.h"

namespace app {

void ShowHelpWindow(screen::TextScreen& screen, mouse::MouseInterface& mouse) {
  mouse.MouseHide();
  screen::DrawWindow(screen, kHelpWindow);

  // The window's bounds are its inside, so top - 1 is the frame's upper line; \xB4 and \xC3 join
  // that line to the title.
  screen.SetCursor(kHelpWindow.top - 1, kHelpWindow.left);
  screen.SetColors(15, 5);
  screen.PrintText("\xB4 ", false);
  screen.SetColors(11);
  screen.PrintText("Help!", false);
  screen.SetColors(15);
  screen.PrintText(" \xC3", true);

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
    screen.SetCursor(line.row, kHelpWindow.left + 1);
    screen.PrintText(line.text, true);
  }
  mouse.MouseShow();

  for (;;) {
    const mouse::ButtonState buttons = mouse.MouseButtons();
    if (!screen.PollKey().none() || buttons.left || buttons.right) break;
  }
}

}  // namespace app
