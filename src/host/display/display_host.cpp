#include "host/display/display_host.h"

namespace display {

bool DisplayHost::TakeInput(pc::Machine& machine) {
  bool arrived = ReadArrived();
  UpdateKeyboard(machine);
  FeedTypeAhead(machine);
  // Of the keys that the BIOS buffer has no room for, Alt-X and F10 go first.
  type_ahead_.LeaveFirst();
  ApplyMouse(machine);
  return arrived;
}

bool DisplayHost::ApplyMouse(pc::Machine& machine) {
  // Only news: the program may have placed the pointer itself since.
  if (!ReportsMouse() || !mouse_input_.TakeChanged()) return false;
  pc::ScreenPixel pixel = MousePixel(machine, mouse_input_.column(), mouse_input_.row());
  machine.MovePointer(pixel.x, pixel.y);
  machine.SetPointerButtons(mouse_input_.buttons());
  return true;
}

void DisplayHost::Idle(pc::Machine& machine, std::chrono::microseconds max_wait) {
  BeforeWait(machine);
  mouse_input_.BeginPoll();
  FeedTypeAhead(machine);
  bool mouse_changed = ApplyMouse(machine);
  Present(machine);
  // Keys read ahead that went into the BIOS buffer just now are the
  // program's to take: no wait before they are.
  if (mouse_changed || !type_ahead_.Empty() || !machine.keyboard().Empty()) return;
  // Every read ran until nothing was left, so the wait tells whether input
  // waits.
  if (InputPending() || WaitForInput(IdleWait(max_wait))) TakeInput(machine);
}

void DisplayHost::SleepUntil(pc::Machine& machine, pc::Clock::time_point when) {
  BeforeWait(machine);
  FeedTypeAhead(machine);
  Present(machine);
  for (;;) {
    TakeInput(machine);
    pc::Clock::time_point now = Now();
    if (now >= when) return;
    WaitForInput(when - now);
  }
}

}  // namespace display
