// A display's mouse reports turned into the state a PC mouse driver
// keeps: where the pointer is and which buttons are down. A button pressed
// and released between two key polls stays down until the next poll, so the
// program sees every click.
#pragma once
#include <cstdint>

namespace display {

struct MouseReport {
  int column = 0, row = 0;  // 0-based, in the host's units: a terminal's cells, a window's dots
  uint16_t pressed = 0;     // buttons that went down (bit 0 left, bit 1 right)
  uint16_t released = 0;    // buttons that went up
  uint16_t clicked = 0;     // buttons that went down and up again
  int held = -1;            // the buttons down after it, where the report says (-1: it does not)
  bool operator==(const MouseReport&) const = default;
};

class MouseInput {
 public:
  void Report(const MouseReport& report);
  // The program polls the keyboard: releases held back for it take effect.
  void BeginPoll();

  int column() const { return column_; }
  int row() const { return row_; }
  uint16_t buttons() const { return buttons_; }
  // Something changed since the last TakeChanged (the first report always
  // counts: until then the driver's own place stands).
  bool TakeChanged();

 private:
  void Press(uint16_t buttons);
  void Release(uint16_t buttons);

  int column_ = 0, row_ = 0;
  uint16_t buttons_ = 0;
  uint16_t pressed_since_poll_ = 0;
  uint16_t release_at_poll_ = 0;
  bool changed_ = false;
  bool reported_ = false;
};

}  // namespace display
