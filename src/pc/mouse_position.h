// Where a host's pointer stands, in the screen pixels the mouse driver is
// told of: 8 a cell across, the BIOS's character height a cell down.
#pragma once

#include "pc/machine.h"

namespace pc {

struct ScreenPixel {
  int x = 0, y = 0;
  bool operator==(const ScreenPixel&) const = default;
};

// The character height of the BIOS data area, at least 1.
int CharHeight(const Machine& machine);

// The top left pixel of a 0-based cell.
ScreenPixel CellPixel(const Machine& machine, int column, int row);

// A pixel of a display whose cells are dots_per_cell dots wide (9 on a VGA
// text screen); its rows are the scan lines of the character height.
ScreenPixel DotPixel(int x, int y, int dots_per_cell);

}  // namespace pc
