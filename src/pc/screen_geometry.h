// The text screen every host shows: 80 columns by 25 rows of cells, each
// cell 8 pixels wide as the mouse driver counts them.
#pragma once

namespace pc {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenColumns;
// Horizontal pixels of a cell in the mouse driver's screen coordinates.
inline constexpr int kCellPixels = 8;

}  // namespace pc
