/*
 * Turns a frame's cells into ARGB pixels. Draw first refreshes its copy of the font and the
 * cursor's scan lines, then reduces each cell to a Look and compares it with the one last drawn.
 * DrawCell paints from that copied state, so the refresh has to come first. The returned rectangle
 * bounds the redrawn cells and may enclose unchanged ones.
 */
#include "host/vga/text_renderer.h"

#include <algorithm>
#include <cstring>

#include "pc/vga_palette.h"

namespace vga {

namespace {

constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

bool LineGraphics(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

TextRenderer::TextRenderer() : pixels_(static_cast<size_t>(kWidth) * kHeight, Opaque(0)) {}

DrawnArea TextRenderer::Draw(const pc::Frame& frame, const Phases& phases, const std::optional<TextPointer>& pointer) {
  // Glyphs that changed since the last drawing: every cell showing one is
  // drawn again.
  std::array<bool, 256> glyph_changed{};
  for (int c = 0; c < 256; ++c) {
    // Glyphs stand 32 bytes apart in the frame's font, but only their first 16 lines are compared
    // and kept.
    const uint8_t* glyph = frame.font + c * 32;
    uint8_t* drawn = &glyphs_[c * kCellLines];
    if (!valid_ || std::memcmp(glyph, drawn, kCellLines) != 0) {
      glyph_changed[c] = true;
      std::memcpy(drawn, glyph, kCellLines);
    }
  }
  const pc::Machine::Cursor& cursor = frame.cursor;
  // A start line of 20 with the end cut to 15 leaves first > last, which hides the cursor.
  int first = std::clamp(cursor.first_line, 0, 31), last = std::min(cursor.last_line, kCellLines - 1);
  bool cursor_shown = cursor.visible && first <= last && cursor.row >= 0 && cursor.row < pc::kScreenRows &&
                      cursor.column >= 0 && cursor.column < pc::kScreenColumns;
  bool shape_changed = first != cursor_first_ || last != cursor_last_;
  cursor_first_ = first;
  cursor_last_ = last;

  // Starts inside out, so the first redrawn cell sets all four bounds; with none, it stays empty.
  DrawnArea area{pc::kScreenRows, -1, pc::kScreenColumns, -1};
  bool any_blink = false;
  for (int row = 0; row < pc::kScreenRows; ++row) {
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      int index = row * pc::kScreenColumns + column;
      uint16_t cell = static_cast<uint16_t>(frame.cells[2 * index] | frame.cells[2 * index + 1] << 8);
      // Changes only this local copy of the cell: masks 77FFh and 7700h turn 0741h into 7041h.
      if (pointer && pointer->row == row && pointer->column == column)
        cell = static_cast<uint16_t>((cell & pointer->screen_mask) ^ pointer->cursor_mask);
      Look look;
      look.character = cell & 0xFF;
      look.attribute = cell >> 8;
      bool is_cursor = cursor_shown && row == cursor.row && column == cursor.column;
      look.cursor = is_cursor && phases.cursor_on;
      look.hidden = (look.attribute & 0x80) && !phases.blink_on;
      // Noted before the skip below and even in the cursor's off phase, or an unchanged screen
      // would stop counting as blinking.
      any_blink = any_blink || is_cursor || (look.attribute & 0x80);
      // A moved cursor needs no test of its own, since the cell it left has a different Look.
      if (valid_ && look == drawn_[index] && !glyph_changed[look.character] && !(look.cursor && shape_changed))
        continue;
      drawn_[index] = look;
      DrawCell(row, column, look, frame);
      area.first_row = std::min(area.first_row, row);
      area.last_row = std::max(area.last_row, row);
      area.first_column = std::min(area.first_column, column);
      area.last_column = std::max(area.last_column, column);
    }
  }
  valid_ = true;
  blinking_ = any_blink;
  return area;
}

void TextRenderer::DrawCell(int row, int column, const Look& look, const pc::Frame&) {
  const uint32_t foreground = Opaque(pc::kVgaPalette[look.attribute & 15]);
  // Bit 7 is blink, leaving three bits of background: attribute 9Eh gives background 1, foreground
  // 14.
  const uint32_t background = Opaque(pc::kVgaPalette[(look.attribute >> 4) & 7]);
  const uint8_t* glyph = &glyphs_[look.character * kCellLines];
  const bool ninth = LineGraphics(look.character);
  uint32_t* origin = pixels_.data() + static_cast<size_t>(row) * kCellLines * kWidth + column * kDotsPerCell;
  for (int line = 0; line < kCellLines; ++line) {
    uint32_t* out = origin + static_cast<size_t>(line) * kWidth;
    if (look.cursor && line >= cursor_first_ && line <= cursor_last_) {
      std::fill(out, out + kDotsPerCell, foreground);
      continue;
    }
    uint8_t bits = look.hidden ? 0 : glyph[line];
    for (int dot = 0; dot < 8; ++dot) out[dot] = (bits & (0x80 >> dot)) ? foreground : background;
    out[8] = (ninth && (bits & 1)) ? foreground : background;
  }
}

}  // namespace vga
