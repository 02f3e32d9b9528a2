/*
 * Matches a colour's RGB values against the sixteen VGA colours by squared distance, so 0,0,175 is
 * 25 away from entry 1 and reads as 1.
 */
#include "e2e/support/pc_color.h"

#include <limits>
#include <utility>

namespace e2e {
namespace {

constexpr int kVga[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

}  // namespace

int PcColor(const Color& color) {
  if (color.kind == Color::kDefault) return -1;
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; ++i) {
    int dr = color.r - kVga[i][0], dg = color.g - kVga[i][1], db = color.b - kVga[i][2];
    int distance = dr * dr + dg * dg + db * db;
    // Strictly smaller, so of two equally near colours the lower number wins.
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::string PcColors(const Cell& cell) {
  int fg = PcColor(cell.fg), bg = PcColor(cell.bg);
  // The swap comes after the lookup, so a default colour moves to the other side as -1.
  if (cell.reverse) std::swap(fg, bg);
  return std::to_string(fg) + " on " + std::to_string(bg);
}

}  // namespace e2e
