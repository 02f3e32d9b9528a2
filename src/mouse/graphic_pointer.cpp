/*
 * Draws a mouse arrow at pixel positions in VGA text mode by rewriting font glyphs, since text
 * cells can only show whole characters. PointerInit saves the borrowed glyphs and derives the
 * geometry, which has to happen before the first PointerUpdate. Each redraw puts the old cells
 * back, saves the codes at the new place, merges their glyphs with the shifted masks in the font
 * plane, and then places the borrowed codes on the screen. PointerShutdown undoes both the cells
 * and the font. The methods share state_, where PointerDrawn tells whether SavedCodes currently
 * stand for covered text.
 */
#include "mouse/graphic_pointer.h"

#include <algorithm>

#include "pc/bios_data.h"
#include "pc/machine_config.h"

namespace mouse {

// The arrow, tip at bit 23 of scan line 0.
const std::array<ShapeLine, 16> ShapeTable = {{
    {0x00000000, 0xFF3FFFFF},
    {0x00400000, 0xFF1FFFFF},
    {0x00600000, 0xFF0FFFFF},
    {0x00700000, 0xFF07FFFF},
    {0x00780000, 0xFF03FFFF},
    {0x007C0000, 0xFF01FFFF},
    {0x007E0000, 0xFF00FFFF},
    {0x007F0000, 0xFF007FFF},
    {0x007F0000, 0xFF007FFF},
    {0x007C0000, 0xFF01FFFF},
    {0x004C0000, 0xFF01FFFF},
    {0x000C0000, 0xFF01FFFF},
    {0x00060000, 0xFFF0FFFF},
    {0x00060000, 0xFFF0FFFF},
    {0x00000000, 0xFFFFFFFF},
    {0x00000000, 0xFFFFFFFF},
}};

namespace {

constexpr uint16_t kText = pc::kColorTextSegment;
constexpr uint16_t kFont = pc::kFontWindowSegment;
constexpr uint16_t kBios = pc::kBiosDataSegment;
constexpr uint8_t kPixelVideoMode = 0x12;
constexpr int kGlyphBytes = 32;
// This count times kGlyphBytes is copied into FontBackup, so it must stay within that array's 192
// bytes.
constexpr int kBorrowedCodes = pc::kArrowCodes;
constexpr int kExitOutOfRange = 3;
constexpr int kDefaultBaseCode = pc::kArrowFirstCode;

}  // namespace

// Keeps the low three bytes of the shifted mask; bits16 is the leftmost on the screen. With shift
// 3, the AND mask FF007FFFh becomes 1FE00FFFh, giving E0h, 0Fh and FFh. The mask's top byte of
// ones moves in from the left and preserves the pixels beside the arrow's tip.
void GraphicPointer::ShiftMaskBytes(uint16_t high, uint16_t low, int shift, uint8_t& bits0, uint8_t& bits8,
                                    uint8_t& bits16) {
  uint32_t value = ((static_cast<uint32_t>(high) << 16) | low) >> (shift & 7);
  bits0 = value & 0xFF;
  bits8 = (value >> 8) & 0xFF;
  bits16 = (value >> 16) & 0xFF;
}

namespace {

// One word write to an indexed VGA port: the low byte selects the register and the high byte is
// its value. Thus 0402h sent to 3C4h sets sequencer register 2 to 4.
struct PortWord {
  uint16_t port, value;
};
constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kGraphics = 0x3CE;
// Font plane 2 mapped at A000 for the CPU, and the text mode's mapping again.
constexpr PortWord kFontPlaneOpen[] = {
    {kSequencer, 0x0402}, {kSequencer, 0x0704}, {kGraphics, 0x0204}, {kGraphics, 0x0005}, {kGraphics, 0x0406}};
// Until these are written the CPU does not see the text buffer at B800h, so every access to kText
// has to lie outside an open and close pair.
constexpr PortWord kFontPlaneClose[] = {
    {kGraphics, 0x0104}, {kGraphics, 0x0E06}, {kGraphics, 0x1005}, {kSequencer, 0x0302}, {kSequencer, 0x0304}};

void OutWords(pc::Pc& machine, const auto& writes) {
  for (const PortWord& write : writes) machine.OutWord(write.port, write.value);
}

}  // namespace

void GraphicPointer::FontPlaneOpen() { OutWords(machine_, kFontPlaneOpen); }

void GraphicPointer::FontPlaneClose() { OutWords(machine_, kFontPlaneClose); }

// Zero serves as "unset", so code 0 cannot be chosen as the base. PointerInit uses the base as it
// finds it, hence this has to run first.
void GraphicPointer::SettleBaseCode() {
  if (state_.PointerBaseCode == 0) state_.PointerBaseCode = kDefaultBaseCode;
}

bool GraphicPointer::PointerInit() {
  // The old cells go back while the old geometry and CellAddress still describe where they are.
  PointerRestore();
  const int base = state_.PointerBaseCode * kGlyphBytes;
  // Saved only once until shutdown: a second pass would take composed arrow glyphs for the font's
  // own.
  if (!state_.FontSaved) {
    FontPlaneOpen();
    for (int i = 0; i < kBorrowedCodes * kGlyphBytes; ++i) {
      state_.FontBackup[i] = machine_.Peek(kFont, static_cast<uint16_t>(base + i));
    }
    state_.FontSaved = true;
    FontPlaneClose();
  }
  LoadArrowMasks();

  // A reset while the mode byte reads 12h makes the driver count pixels.
  const uint8_t video_mode = machine_.Peek(kBios, pc::bda::kVideoMode);
  // Only the BIOS's record of the mode changes, not the display, and it is put back straight after
  // the reset.
  machine_.Poke(kBios, pc::bda::kVideoMode, kPixelVideoMode);
  const bool present = driver_.MouseReset() != 0;
  machine_.Poke(kBios, pc::bda::kVideoMode, video_mode);

  PointerGeometry& g = state_.geometry;
  const int columns = machine_.Peek(kBios, pc::bda::kColumns);
  g.PageOffset = machine_.PeekWord(kBios, pc::bda::kPageStart);
  g.CellHeight = machine_.Peek(kBios, pc::bda::kCharHeight);
  g.LastColumn = columns - 1;
  g.LastRow = machine_.Peek(kBios, pc::bda::kRowsMinusOne);
  g.RowBytes = columns * 2;
  g.PixelWidth = columns * 8;
  g.PixelHeight = (g.LastRow + 1) * g.CellHeight;
  g.ExtraRows = g.CellHeight == 16 ? 1 : 2;
  g.LastScanLine = g.CellHeight == 16 ? 31 : 3 * g.CellHeight - 1;

  // The limits are inclusive, 0 to 639 and 0 to 399 on an 80 by 25 screen with 16-line cells.
  // PointerUpdate's range check uses the same sizes.
  driver_.MouseSetRange(0, 0, static_cast<int16_t>(g.PixelHeight - 1), static_cast<int16_t>(g.PixelWidth - 1));
  driver_.MouseSetPosition(static_cast<int16_t>(g.PixelWidth / 2), static_cast<int16_t>(g.PixelHeight / 2));
  return present;
}

void GraphicPointer::LoadArrowMasks() {
  for (int k = 0; k < 16; ++k) {
    state_.OrMasks[k] = ShapeTable[k].or_mask;
    state_.AndMasks[k] = ShapeTable[k].and_mask;
  }
}

// Without this test a box at column 79 would write its right half to offset 160 of the row, which
// is column 0 of the next one.
bool GraphicPointer::BoxCellOnScreen(int r, int k) const {
  const PointerGeometry& g = state_.geometry;
  return state_.CellRow + r <= g.LastRow && state_.CellColumn + k <= g.LastColumn;
}

uint16_t GraphicPointer::BoxCellOffset(int r, int k) const {
  return static_cast<uint16_t>(state_.CellAddress + r * state_.geometry.RowBytes + k * 2);
}

PointerReading GraphicPointer::PointerUpdate(bool draw) {
  const PointerGeometry& g = state_.geometry;
  int16_t x = 0, y = 0, left = 0, right = 0;
  driver_.MouseReadPixels(y, x, left, right);
  PointerReading reading;
  reading.left = left != 0;
  reading.right = right != 0;
  // Without draw only the cell is computed; screen, font and state_ stay as they are.
  if (!draw) {
    reading.column = x / 8 + 1;
    reading.row = y / g.CellHeight + 1;
    return reading;
  }
  // An unmoved arrow is not composed again. After PointerRestore the flag is false, so the same
  // position does lead to a redraw.
  if (state_.PointerDrawn && x == state_.LastX && y == state_.LastY) {
    reading.column = state_.CellColumn + 1;
    reading.row = state_.CellRow + 1;
    return reading;
  }
  if (x < 0 || y < 0 || x >= g.PixelWidth || y >= g.PixelHeight) {
    // No driver that keeps to the range gives this; end, but not as a success.
    runtime_.ConsoleBell();
    runtime_.ExitProgram(kExitOutOfRange);
  }
  // Must come before the cell fields change, because the restore finds its cells through them, and
  // before the codes are read, or the arrow's own codes would be saved as text.
  PointerRestore();

  state_.CellColumn = x / 8;
  state_.CellRow = y / g.CellHeight;
  reading.column = state_.CellColumn + 1;
  reading.row = state_.CellRow + 1;
  // For x = 43, y = 37 with 16-line cells and page offset 0: column 5, row 2, address 2 * 160 + 10
  // = 330, and the arrow starts at pixel s = 3 and line d = 5 of that cell.
  state_.CellAddress = g.PageOffset + state_.CellRow * g.RowBytes + state_.CellColumn * 2;
  const int s = x & 7;
  const int d = y % g.CellHeight;

  // Unclipped on purpose: codes read off the screen feed only slots that are never placed.
  for (int r = 0; r <= g.ExtraRows; ++r) {
    // Only the character byte of each cell is saved and later replaced; the attribute byte after
    // it is untouched, so the arrow takes the colours of the text below.
    for (int k = 0; k < 2; ++k) state_.SavedCodes[2 * r + k] = machine_.Peek(kText, BoxCellOffset(r, k));
  }

  FontPlaneOpen();
  for (int line = 0; line <= g.LastScanLine; ++line) {
    const int r = line / g.CellHeight;
    const int l = line % g.CellHeight;
    // Outside the arrow's 16 lines the masks keep their neutral values, and the glyph bytes are
    // copied unchanged.
    const bool shaped = line >= d && line <= d + 15;
    uint8_t and0 = 0, and8 = 0xFF, and16 = 0xFF, or0 = 0, or8 = 0, or16 = 0;
    if (shaped) {
      const uint32_t and_mask = state_.AndMasks[line - d];
      const uint32_t or_mask = state_.OrMasks[line - d];
      ShiftMaskBytes(and_mask >> 16, and_mask & 0xFFFF, s, and0, and8, and16);
      ShiftMaskBytes(or_mask >> 16, or_mask & 0xFFFF, s, or0, or8, or16);
    }
    const int target = (state_.PointerBaseCode + 2 * r) * kGlyphBytes + l;
    // Each source is read just before its byte is written: a saved code may be a borrowed one.
    const uint8_t source_left = machine_.Peek(kFont, static_cast<uint16_t>(state_.SavedCodes[2 * r] * kGlyphBytes + l));
    // AND clears the arrow's outline and body, then OR sets the body's pixels. The lowest mask
    // byte is dropped, as the box is two cells wide.
    machine_.Poke(kFont, static_cast<uint16_t>(target), (source_left & and16) | or16);
    const uint8_t source_right =
        machine_.Peek(kFont, static_cast<uint16_t>(state_.SavedCodes[2 * r + 1] * kGlyphBytes + l));
    machine_.Poke(kFont, static_cast<uint16_t>(target + kGlyphBytes), (source_right & and8) | or8);
  }
  FontPlaneClose();

  // The codes appear only once their glyphs are complete, so no half-composed arrow is shown.
  for (int r = 0; r <= g.ExtraRows; ++r) {
    for (int k = 0; k < 2; ++k) {
      if (BoxCellOnScreen(r, k)) {
        machine_.Poke(kText, BoxCellOffset(r, k), static_cast<uint8_t>(state_.PointerBaseCode + 2 * r + k));
      }
    }
  }
  state_.PointerDrawn = true;
  state_.LastX = x;
  state_.LastY = y;
  return reading;
}

// Writes back the codes saved at the last draw, whatever the cells hold by now. Text put under the
// arrow in the meantime would be lost, so the arrow has to be taken away before such a write. Does
// nothing when no arrow is drawn.
void GraphicPointer::PointerRestore() {
  if (!state_.PointerDrawn) return;
  for (int r = 0; r <= state_.geometry.ExtraRows; ++r) {
    for (int k = 0; k < 2; ++k) {
      if (BoxCellOnScreen(r, k)) {
        machine_.Poke(kText, BoxCellOffset(r, k), static_cast<uint8_t>(state_.SavedCodes[2 * r + k]));
      }
    }
  }
  state_.PointerDrawn = false;
}

void GraphicPointer::PointerShutdown() {
  PointerRestore();
  if (state_.FontSaved) {
    FontPlaneOpen();
    // Recomputed from PointerBaseCode, which therefore must not change between PointerInit and
    // here.
    const int base = state_.PointerBaseCode * kGlyphBytes;
    for (int i = 0; i < kBorrowedCodes * kGlyphBytes; ++i) {
      machine_.Poke(kFont, static_cast<uint16_t>(base + i), state_.FontBackup[i]);
    }
    state_.FontSaved = false;
    FontPlaneClose();
  }
  // With the real mode byte in place: back to the driver's text-mode settings.
  driver_.MouseReset();
}

void GraphicPointer::PointerSetShape(const std::array<uint32_t, 16>& or_masks,
                                     const std::array<uint32_t, 16>& and_masks) {
  // Clearing PointerDrawn this way also makes the update below redraw when the mouse has not
  // moved.
  PointerRestore();
  state_.OrMasks = or_masks;
  state_.AndMasks = and_masks;
  PointerUpdate(true);
}

void GraphicPointer::PointerDefaultShape() {
  PointerRestore();
  LoadArrowMasks();
  PointerUpdate(true);
}

// The rectangle is 1-based and inclusive, the box 0-based. With the tip in column 5, row 2 and one
// extra row, the box covers columns 5 to 6 and rows 2 to 3; a rectangle from column 7, row 4
// starts at 6, 3 and so touches it.
void GraphicPointer::PointerHideInRect(int left, int top, int right, int bottom) {
  const PointerGeometry& g = state_.geometry;
  const int box_last_column = std::min(state_.CellColumn + 1, g.LastColumn);
  const int box_last_row = std::min(state_.CellRow + g.ExtraRows, g.LastRow);
  if (left - 1 <= box_last_column && right - 1 >= state_.CellColumn && top - 1 <= box_last_row &&
      bottom - 1 >= state_.CellRow) {
    PointerRestore();
  }
}

}  // namespace mouse
