// Draws the PC's 80x25 text screen on the current ncurses screen: only the
// cells that changed since the last draw, then one doupdate; the cursor's
// place, visibility and shape (DECSCUSR, written after the update).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "host/terminal/colour_map.h"
#include "pc/machine.h"

namespace terminal {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

class ScreenPresenter {
 public:
  // cursor_shapes: the terminal understands DECSCUSR.
  ScreenPresenter(ColourMode mode, int out_fd, bool cursor_shapes);

  const ColourMap& colours() const { return colours_; }

  // cells: 80x25 pairs of character and attribute.
  void Draw(const uint8_t* cells, const pc::Machine::Cursor& cursor);
  // The terminal's contents are unknown (a resize, a notice): the next Draw
  // repaints every cell.
  void Invalidate();
  // Replaces the screen by a line of text (the terminal is too small).
  void ShowNotice(std::string_view text);
  // Puts the terminal's own cursor shape back, where a shape was set.
  void RestoreCursorShape();

 private:
  enum class Shape { kUnknown, kUnderline, kBlock };
  void DrawCell(int row, int column, uint8_t character, uint8_t attribute);
  void WriteToTerminal(std::string_view bytes);

  ColourMap colours_;
  int out_fd_;
  bool cursor_shapes_;
  std::array<uint8_t, kScreenRows * kScreenColumns * 2> last_{};
  bool valid_ = false;
  int cursor_visibility_ = -1;
  Shape shape_ = Shape::kUnknown;
  std::array<wchar_t, 256> glyphs_{};
};

}  // namespace terminal
