/*
 * Converts cells and display dots to mouse pixels, cells by the current character height, dots by
 * their width.
 */
#include "pc/mouse_position.h"

#include <algorithm>

#include "pc/bios_data.h"
#include "pc/screen_geometry.h"

namespace pc {

int CharHeight(const Machine& machine) { return std::max<int>(machine.Peek(kBiosDataSegment, bda::kCharHeight), 1); }

ScreenPixel CellPixel(const Machine& machine, int column, int row) {
  return {column * kCellPixels, row * CharHeight(machine)};
}

ScreenPixel DotPixel(int x, int y, int dots_per_cell) {
  int cell = x / dots_per_cell;
  // The ninth dot belongs to the cell's last pixel.
  int within = std::min(x % dots_per_cell, kCellPixels - 1);
  // At 9 dots a cell, x 17 is cell 1, dot 8 held to 7: pixel 15.
  return {cell * kCellPixels + within, y};
}

}  // namespace pc
