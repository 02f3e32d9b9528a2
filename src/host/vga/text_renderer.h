// The VGA's text mode drawn dot by dot: 80x25 cells of 9x16 dots (720x400),
// each glyph from plane 2, the ninth dot column blank except for the line
// graphics codes C0h..DFh, which repeat their eighth; the 16 palette
// colours, attribute bit 7 as blink, the hardware cursor's scan lines, and
// the mouse driver's text pointer. Only cells that look different from the
// last drawing are drawn again.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/frame.h"
#include "pc/screen_geometry.h"

namespace vga {

inline constexpr int kDotsPerCell = 9;
inline constexpr int kCellLines = 16;
inline constexpr int kWidth = pc::kScreenColumns * kDotsPerCell;  // 720
inline constexpr int kHeight = pc::kScreenRows * kCellLines;      // 400

// The mouse driver's own pointer on a cell.
struct TextPointer {
  int column = 0, row = 0;
  uint16_t screen_mask = 0xFFFF, cursor_mask = 0;
  bool operator==(const TextPointer&) const = default;
};

struct Phases {
  bool blink_on = true;   // cells with attribute bit 7 show their characters
  bool cursor_on = true;  // the cursor's scan lines are lit
};

// The cells drawn again: a rectangle of cells, empty when nothing changed.
struct DrawnArea {
  int first_row = 0, last_row = -1, first_column = 0, last_column = -1;
  bool empty() const { return last_row < first_row; }
};

class TextRenderer {
 public:
  TextRenderer();

  DrawnArea Draw(const pc::Frame& frame, const Phases& phases, const std::optional<TextPointer>& pointer);
  // The picture is unknown (a new texture): the next Draw draws every cell.
  void Invalidate() { valid_ = false; }

  // 0xAARRGGBB, kWidth a row.
  const uint32_t* pixels() const { return pixels_.data(); }
  // The last drawing has something that changes with the phases.
  bool blinking() const { return blinking_; }

 private:
  // What a cell shows, all of it: character, attribute, the cursor lit in
  // it, its blink hidden.
  struct Look {
    uint8_t character = 0, attribute = 0;
    bool cursor = false, hidden = false;
    bool operator==(const Look&) const = default;
  };
  void DrawCell(int row, int column, const Look& look, const pc::Frame& frame);

  std::vector<uint32_t> pixels_;
  std::array<Look, pc::kScreenCells> drawn_{};
  std::array<uint8_t, 256 * kCellLines> glyphs_{};  // the font as drawn
  int cursor_first_ = 0, cursor_last_ = -1;         // the scan lines of the cursor drawn
  bool valid_ = false;
  bool blinking_ = false;
};

}  // namespace vga
