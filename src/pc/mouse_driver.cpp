/*
 * Keeps a pointer position for the program and answers its calls from it. MoveTo turns host pixels
 * into driver units by the mode of the last reset and the character height of the last call; Place
 * then holds them within the current range. Position and buttons wait in fields until function 3
 * reads them.
 */
#include "pc/mouse_driver.h"

#include <algorithm>

namespace pc {

void MouseDriver::Reset(uint8_t video_mode) {
  ++resets_;
  pixel_mode_ = video_mode == 0x12;
  x_min_ = 0;
  x_max_ = 639;
  y_min_ = 0;
  y_max_ = pixel_mode_ ? 479 : 199;
  visible_counter_ = -1;
  screen_mask_ = kDefaultScreenMask;
  cursor_mask_ = kDefaultCursorMask;
  Place((x_max_ + 1) / 2, (y_max_ + 1) / 2);
}

void MouseDriver::Place(int x, int y) {
  x_ = std::clamp(x, x_min_, x_max_);
  y_ = std::clamp(y, y_min_, y_max_);
}

void MouseDriver::MoveTo(int screen_x, int screen_y) {
  screen_x_ = screen_x;
  screen_y_ = screen_y;
  if (pixel_mode_) {
    Place(screen_x, screen_y);
  } else {
    // Text positions snap to the cell's corner: with height 16, pixel (45, 37) becomes (40, 16).
    // The max avoids a division by zero.
    Place(screen_x / 8 * 8, screen_y / std::max(char_height_, 1) * 8);
  }
}

void MouseDriver::SetButtons(uint16_t buttons) { buttons_ = buttons & 3; }

void MouseDriver::Interrupt(Registers& r, uint8_t video_mode, int char_height) {
  char_height_ = char_height;
  switch (r.ax) {
    case 0:
      Reset(video_mode);
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    case 1:
      // Showing stops at 0 while hiding goes on counting, so two hides need two shows.
      if (visible_counter_ < 0) ++visible_counter_;
      break;
    case 2: --visible_counter_; break;
    case 3:
      r.bx = buttons_;
      r.cx = static_cast<uint16_t>(x_);
      r.dx = static_cast<uint16_t>(y_);
      break;
    case 4: Place(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx)); break;
    case 7:
      x_min_ = std::min<int16_t>(r.cx, r.dx);
      x_max_ = std::max<int16_t>(r.cx, r.dx);
      // The pointer may now lie outside the new range; this pulls it in.
      Place(x_, y_);
      break;
    case 8:
      y_min_ = std::min<int16_t>(r.cx, r.dx);
      y_max_ = std::max<int16_t>(r.cx, r.dx);
      Place(x_, y_);
      break;
    case 0x0A:
      // BX 0: the software pointer with these masks. A hardware pointer
      // (BX 1, the cursor's scan lines) is drawn as the default one.
      if (r.bx == 0) {
        screen_mask_ = r.cx;
        cursor_mask_ = r.dx;
      } else {
        screen_mask_ = kDefaultScreenMask;
        cursor_mask_ = kDefaultCursorMask;
      }
      break;
    default: break;
  }
}

}  // namespace pc
