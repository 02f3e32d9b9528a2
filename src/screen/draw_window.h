// Framed windows (WINDMAN): a blank interior in the window colours, a frame in one of
// five styles, an optional title in the top border and an optional shadow,
// drawn at once or grown from the centre.
#pragma once
#include <string_view>

#include "screen/text_screen.h"

namespace screen {

enum FrameStyle { kFrameSingle = 1, kFrameDouble = 2, kFrameDoubleSides = 3, kFrameDoubleRules = 4, kFrameHalfBlock = 5 };

void DrawWindow(TextScreen& screen, int top, int left, int bottom, int right, int style, int fg, int bg,
                int explode, int shadow, int title_fg, std::string_view title, int page, int fast);

}  // namespace screen
