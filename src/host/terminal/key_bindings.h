// The key sequences of xterm, VTE and tmux that a terminal's terminfo may
// lack, taught to ncurses, and the run-time codes of the modified keys.
#pragma once
#include <vector>

namespace terminal {

// Teaches the current screen the missing forms of Home, End, Delete, Insert,
// F1, the arrows and Ctrl-End; gives the curses codes of Ctrl-End.
std::vector<int> DefineMissingKeys();

}  // namespace terminal
