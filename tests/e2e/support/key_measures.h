// Figures of the running editor on the pseudo-terminal: how soon a key
// shows, how many bytes its update takes, and what an idle editor costs.
// Shared by the end-to-end checks of the goals and the benchmark that
// prints the exact figures.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/temp_directory.h"

namespace e2e {

struct KeyFigures {
  std::vector<double> latency_ms;  // from the write to the first change of the screen
  std::vector<double> bytes;       // the whole update of each key
  std::string failure;             // empty when every sample completed
};

// Files e0000.txt... described "d<index>" but for the first entry, whose
// description is empty; `order` is the listing's.
struct MeasureDirectory {
  TempDirectory dir;
  std::vector<std::string> order;
  explicit MeasureDirectory(int files);
};

// Each starts with the field open where the previous one left it, on a
// fresh editor on row 5 for the first. `quiet`: the silence after the
// expected screen that ends an update.
KeyFigures MeasureTypedCharacters(PtyTerminal& term, int samples, Millis quiet);  // on entry 0
KeyFigures MeasureRowMoves(PtyTerminal& term, int samples, Millis quiet);         // rows 5 and 6
// Needs at least samples + 17 entries.
KeyFigures MeasureEdgeScrolls(PtyTerminal& term, const std::vector<std::string>& order, int samples, Millis quiet);

// The CPU time the editor uses and how often it wakes over `window` with no
// input, once its screen has settled.
std::optional<IdleFigures> IdleFiguresOf(PtyTerminal& term, Millis window);

}  // namespace e2e
