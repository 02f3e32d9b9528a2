// Centred printing (CENTER), declared with the console in text_screen.h.
#include <cmath>

#include "screen/text_screen.h"

namespace screen {

void PrintCentered(TextScreen& screen, int row, std::string_view text) {
  double length = static_cast<double>(text.size());
  // Rounded half to even: an even length whose half is odd starts one column
  // further left than the plain half would.
  int column = static_cast<int>(std::nearbyint(40.0 - (length / 2.0 + 0.5)));
  screen.SetCursor(row, column);
  screen.PrintText(text, false);
}

}  // namespace screen
