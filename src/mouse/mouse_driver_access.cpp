/*
 * Passes mouse requests to INT 33h through DriverCall, which settles on the first call whether a
 * driver exists and keeps the answer in state_. The other methods load a function number and its
 * arguments into register variables and read results back from them. MouseReset should be the
 * first call, because its AX is the one that reports a driver.
 */
#include "mouse/mouse_driver_access.h"

#include "pc/interrupts.h"

namespace mouse {

namespace {

// True is -1, all bits set, not 1.
int16_t Flag(bool value) { return value ? -1 : 0; }

}  // namespace

void DriverAccess::MouseInterrupt(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  pc::Registers r;
  r.ax = static_cast<uint16_t>(ax);
  r.bx = static_cast<uint16_t>(bx);
  r.cx = static_cast<uint16_t>(cx);
  r.dx = static_cast<uint16_t>(dx);
  machine_.Interrupt(pc::kMouse, r);
  ax = static_cast<int16_t>(r.ax);
  bx = static_cast<int16_t>(r.bx);
  cx = static_cast<int16_t>(r.cx);
  dx = static_cast<int16_t>(r.dx);
}

// A skipped call leaves the four arguments as the caller set them, so callers need sensible
// starting values.
void DriverAccess::DriverCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  const bool settled_before = state_.DriverChecked;
  if (!state_.DriverChecked) {
    // Entry 33h of the vector table: offset word, then segment word.
    state_.vector_offset = machine_.PeekWord(0, pc::kMouse * 4);
    state_.vector_segment = machine_.PeekWord(0, pc::kMouse * 4 + 2);
    // A null vector or one that points at a bare IRET means no driver, and INT 33h is then not
    // issued at all.
    if (state_.vector_segment == 0 && state_.vector_offset == 0) {
      state_.DriverPresent = false;
      state_.DriverChecked = true;
    } else if (machine_.Peek(static_cast<uint16_t>(state_.vector_segment),
                             static_cast<uint16_t>(state_.vector_offset)) == pc::kIretOpcode) {
      state_.DriverPresent = false;
      state_.DriverChecked = true;
    }
  }
  if (state_.DriverChecked && !state_.DriverPresent) return;
  MouseInterrupt(ax, bx, cx, dx);
  // Only the first call's AX decides presence; after later functions AX says nothing about it.
  if (settled_before) return;
  state_.DriverPresent = ax != 0;
  state_.DriverChecked = true;
}

// Reports the presence settled at the first call, even if this reset answers differently.
int DriverAccess::MouseReset() {
  int16_t ax = 0, bx = 0, cx = 0, dx = 0;
  DriverCall(ax, bx, cx, dx);
  return Flag(state_.DriverPresent);
}

void DriverAccess::MouseSetRange(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  // Function 7 takes the horizontal limits and function 8 the vertical ones, each as minimum in CX
  // and maximum in DX.
  int16_t ax = 7, bx = 0;
  DriverCall(ax, bx, left, right);
  ax = 8;
  bx = 0;
  DriverCall(ax, bx, top, bottom);
}

void DriverAccess::MouseReadPixels(int16_t& y, int16_t& x, int16_t& left, int16_t& right) {
  state_.read_ax = 3;
  // The driver returns x in CX and y in DX, the reverse of this method's parameter order.
  DriverCall(state_.read_ax, state_.read_bx, x, y);
  left = Flag(state_.read_bx & 1);
  right = Flag(state_.read_bx & 2);
}

void DriverAccess::MouseSetPosition(int16_t x, int16_t y) {
  int16_t ax = 4, bx = 0;
  DriverCall(ax, bx, x, y);
}

void DriverAccess::DriverPointerShow() {
  int16_t ax = 1, bx = 0, cx = 0, dx = 0;
  DriverCall(ax, bx, cx, dx);
}

void DriverAccess::DriverPointerHide() {
  int16_t ax = 2, bx = 0, cx = 0, dx = 0;
  DriverCall(ax, bx, cx, dx);
}

}  // namespace mouse
