// A mouse driver behind INT 33h, functions 0 to 4, 7, 8 and 0Ah. Hosts report the
// pointer in screen pixels (8 a cell across, the character height down); the
// driver reports text coordinates (8 units a cell both ways) unless it was
// reset while the BIOS video mode byte read 12h, then single pixels.
#pragma once
#include <cstdint>

#include "pc/registers.h"

namespace pc {

class MouseDriver {
 public:
  void Interrupt(Registers& r, uint8_t video_mode, int char_height);

  // Host input.
  void MoveTo(int screen_x, int screen_y);
  void SetButtons(uint16_t buttons);  // bit 0 left, bit 1 right
  uint16_t buttons() const { return buttons_; }

  // State for hosts and tests.
  int x() const { return x_; }
  int y() const { return y_; }
  bool pixel_mode() const { return pixel_mode_; }
  bool pointer_shown() const { return visible_counter_ >= 0; }
  int resets() const { return resets_; }
  int x_min() const { return x_min_; }
  int x_max() const { return x_max_; }
  int y_min() const { return y_min_; }
  int y_max() const { return y_max_; }

  // The driver's own pointer in text mode, set by function 0Ah: a cell under
  // it shows (cell & screen mask) ^ cursor mask, character in the low byte,
  // attribute in the high byte.
  uint16_t screen_mask() const { return screen_mask_; }
  uint16_t cursor_mask() const { return cursor_mask_; }
  uint16_t TextPointerCell(uint16_t cell) const { return (cell & screen_mask_) ^ cursor_mask_; }

 private:
  void Place(int x, int y);
  void Reset(uint8_t video_mode);
  int x_ = 0, y_ = 0;
  int x_min_ = 0, x_max_ = 639, y_min_ = 0, y_max_ = 199;
  int screen_x_ = 0, screen_y_ = 0;
  int char_height_ = 16;
  bool pixel_mode_ = false;
  int visible_counter_ = -1;
  uint16_t buttons_ = 0;
  int resets_ = 0;
  // The default pointer: the cell's colours inverted, its character kept.
  static constexpr uint16_t kDefaultScreenMask = 0x77FF, kDefaultCursorMask = 0x7700;
  uint16_t screen_mask_ = kDefaultScreenMask, cursor_mask_ = kDefaultCursorMask;
};

}  // namespace pc
