// The help window of F1: the keys, in a window grown over the list, until a
// key or a mouse button.
#pragma once
#include "mouse/mouse_interface.h"
#include "screen/draw_window.h"
#include "screen/text_screen.h"

namespace app {

// Grows from its centre, shadow at the lower right.
inline constexpr screen::Window kHelpWindow{.top = 7,
                                            .left = 20,
                                            .bottom = 18,
                                            .right = 57,
                                            .style = screen::FrameStyle::kSingle,
                                            .foreground = 15,
                                            .background = 5,
                                            .explode = 10,
                                            .shadow = -3};

// Draws the window and waits; the pointer is shown while it waits and
// still shown after. What the window covered is the caller's to draw again.
void ShowHelpWindow(screen::TextScreen& screen, mouse::MouseInterface& mouse);

}  // namespace app
