#include "host/display/mouse_input.h"

namespace display {

void MouseInput::Report(const MouseReport& report) {
  if (!reported_ || report.column != column_ || report.row != row_) changed_ = true;
  reported_ = true;
  column_ = report.column;
  row_ = report.row;
  uint16_t pressed = report.pressed | report.clicked;
  uint16_t released = report.released;
  if (report.held >= 0) {
    // A motion report tells which buttons are down: it mends a press or a
    // release that got lost on the way.
    const uint16_t held = static_cast<uint16_t>(report.held) & 3;
    pressed |= held & ~buttons_;
    released |= buttons_ & ~held & ~pressed;
  }
  Press(pressed);
  Release(released);
  // A click's release always waits for the next poll.
  release_at_poll_ |= report.clicked;
}

void MouseInput::Press(uint16_t buttons) {
  if (buttons == 0) return;
  if ((buttons_ & buttons) != buttons) changed_ = true;
  buttons_ |= buttons;
  pressed_since_poll_ |= buttons;
  release_at_poll_ &= ~buttons;
}

void MouseInput::Release(uint16_t buttons) {
  if (buttons == 0) return;
  uint16_t unseen = buttons & pressed_since_poll_;
  release_at_poll_ |= unseen;
  uint16_t now = buttons & ~unseen;
  if (buttons_ & now) changed_ = true;
  buttons_ &= ~now;
}

void MouseInput::BeginPoll() {
  if (buttons_ & release_at_poll_) changed_ = true;
  buttons_ &= ~release_at_poll_;
  release_at_poll_ = 0;
  pressed_since_poll_ = 0;
}

bool MouseInput::TakeChanged() {
  bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace display
