// Reading a terminal colour back as a PC text colour (0..15): the VGA
// palette colour nearest to what the terminal shows, whichever way the
// program chose to send it (ANSI, xterm-256 or RGB).
#pragma once
#include "e2e/support/pty_terminal.h"

namespace e2e {

// -1 for the terminal's default colour: a program that wants a PC colour
// must not leave it to the terminal's theme.
int PcColor(const Color& color);

// "15 on 1" for a cell, with reverse video undone, for readable failures.
std::string PcColors(const Cell& cell);

}  // namespace e2e
