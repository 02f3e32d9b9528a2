/*
 * Sends keys to a running editor and records, for each completed sample, the delay until the
 * screen changes and the bytes of the whole update. The key functions loop over Sample, which adds
 * one latency and one byte count together, so both vectors keep the same length. The first key
 * that fails leaves a text with a screen dump in `failure` and ends the loop, while earlier
 * samples stay. The functions work from the screen they find, so their order matters: typing reads
 * row 5, and row moves expect the field on row 5.
 */
#include "e2e/support/key_measures.h"

#include <cstdio>
#include <functional>

#include "e2e/support/editor_screen.h"

namespace e2e {
namespace {

// Bounds a single wait, not a sample: Sample may use it up to three times over.
constexpr Millis kStepTimeout(5000);

// One key: its latency, then its whole update until `shown` holds and the
// output has been quiet.
bool Sample(PtyTerminal& term, KeyFigures& figures, const std::string& bytes, const std::function<bool()>& shown,
            Millis quiet, const std::string& what) {
  // Marked before the key is sent, or the first bytes of the answer would be missing from the
  // count.
  PtyTerminal::Mark mark = term.MarkOutput();
  std::optional<Clock::duration> latency = term.Latency([&] { term.Raw(bytes); }, kStepTimeout);
  // Latency proves that something changed, `shown` that it is the right screen, and the silence
  // that the byte count holds the whole update.
  if (!latency || !term.WaitUntil(shown, kStepTimeout) || !term.WaitSettled(quiet, kStepTimeout)) {
    figures.failure = what + ": the screen did not follow\n" + term.Dump();
    return false;
  }
  figures.latency_ms.push_back(std::chrono::duration<double, std::milli>(*latency).count());
  figures.bytes.push_back(static_cast<double>(term.BytesSince(mark)));
  return true;
}

// Blank-padded to 14 cells to compare equal to Text(21, 1, 14): "e0016.txt" becomes "E0016.TXT"
// and five blanks.
std::string UpperName(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  name.resize(14, ' ');
  return name;
}

}  // namespace

MeasureDirectory::MeasureDirectory(int files) {
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e%04d.txt", i);
    dir.AddFile(name, "x");
  }
  order = SearchOrder(dir);
  std::string descriptions;
  // Entry 0 gets no line, because the typing measurement expects its field to hold nothing but the
  // typed "x".
  for (std::size_t i = 1; i < order.size(); ++i) descriptions += order[i] + " d" + std::to_string(i) + "\r\n";
  dir.AddDescriptions(descriptions);
}

KeyFigures MeasureTypedCharacters(PtyTerminal& term, int samples, Millis quiet) {
  KeyFigures figures;
  for (int i = 0; i < samples; ++i) {
    if (!Sample(
            term, figures, "x", [&] { return FieldText(term, 5) == FieldCells("x"); }, quiet, "typed x"))
      break;
    // Measured only one way: the character typed, not the one taken back.
    term.Raw("\x7f");
    if (!term.WaitUntil([&] { return FieldText(term, 5) == FieldCells("") && term.CursorPosition().second == 43; },
                        kStepTimeout) ||
        !term.WaitSettled(quiet, kStepTimeout)) {
      figures.failure = "Backspace: the screen did not follow\n" + term.Dump();
      break;
    }
  }
  return figures;
}

KeyFigures MeasureRowMoves(PtyTerminal& term, int samples, Millis quiet) {
  KeyFigures figures;
  for (int i = 0; i < samples; ++i) {
    // Sample 0 goes down to row 6, sample 1 back up to row 5, and so on.
    int to = i % 2 == 0 ? 6 : 5;
    if (!Sample(
            term, figures, to == 6 ? "\x1b[B" : "\x1b[A", [&] { return FieldOpenOn(term, to); }, quiet,
            "move to row " + std::to_string(to)))
      break;
  }
  return figures;
}

KeyFigures MeasureEdgeScrolls(PtyTerminal& term, const std::vector<std::string>& order, int samples, Millis quiet) {
  KeyFigures figures;
  // Rows 5 to 21 show entries 0 to 16, and each sample scrolls in one more: 20 samples need 37
  // entries.
  if (static_cast<int>(order.size()) < samples + 17) {
    figures.failure = "too few entries for the scrolls";
    return figures;
  }
  // To the last row of the list first, wherever the field is.
  term.Raw("\x1b[A\x1b[A");
  std::string down;
  // Sixteen steps lead from row 5 to row 21.
  for (int i = 0; i < 16; ++i) down += "\x1b[B";
  term.Raw(down);
  if (!term.WaitUntil([&] { return FieldOpenOn(term, 21) && term.Text(21, 1, 14) == UpperName(order[16]); },
                      kStepTimeout) ||
      !term.WaitSettled(quiet, kStepTimeout)) {
    figures.failure = "down to row 21: the screen did not follow\n" + term.Dump();
    return figures;
  }
  for (int i = 0; i < samples; ++i) {
    int entry = 17 + i;
    std::string name = UpperName(order[entry]);
    std::string description = FieldCells(std::string("d").append(std::to_string(entry)));
    auto shown = [&] {
      return term.Text(21, 1, 14) == name && FieldText(term, 21) == description && FieldOpenOn(term, 21);
    };
    if (!Sample(term, figures, "\x1b[B", shown, quiet, "scroll to entry " + std::to_string(entry))) break;
  }
  return figures;
}

std::optional<IdleFigures> IdleFiguresOf(PtyTerminal& term, Millis window) {
  // Without this wait the tail of an earlier update would count as idle work.
  if (!term.WaitSettled(Millis(300), Millis(5000))) return std::nullopt;
  // The output is read as it comes, so that the editor never waits on a full pty.
  std::optional<IdleFigures> figures = MeasureIdle(term.pid(), [&] { term.Pump(window); });
  if (!term.Running()) return std::nullopt;
  return figures;
}

}  // namespace e2e
