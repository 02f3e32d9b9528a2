// Framed windows (WINDMAN): a blank interior in the window colours, a frame in one of
// five styles, an optional title in the top border and an optional shadow,
// drawn at once or grown from the centre.
#pragma once
#include <string_view>

#include "screen/text_screen.h"

namespace screen {

// Any other value gives a frame of blanks.
enum class FrameStyle { kBlank = 0, kSingle = 1, kDouble = 2, kDoubleSides = 3, kDoubleRules = 4, kHalfBlock = 5 };

// A window, given by its interior: the frame lies one cell outside it.
// Written with designated initialisers; what is left out takes the default.
struct Window {
  int top = 1, left = 1, bottom = 1, right = 1;
  FrameStyle style = FrameStyle::kSingle;
  int foreground = 7, background = 0;
  // 0: drawn at once. Otherwise grown from the centre; above 0 also the
  // retrace delay after every step.
  int explode = 0;
  // 0: none. Above 0: shade characters in this attribute, lower left.
  // -1, -2: black or dark grey attributes, lower left; -3 and below: dark
  // grey attributes, lower right.
  int shadow = 0;
  int title_foreground = 0;
  std::string_view title{};  // empty for none
  int page = 0;
  bool fast = true;  // write without waiting for the display's retrace
};

void DrawWindow(TextScreen& screen, const Window& window);

}  // namespace screen
