/*
 * Times three text-screen operations on a test machine: writing one row, scrolling a 17-row area,
 * and drawing the help window. Each benchmark builds its machine and screen before the loop, so
 * that only the screen calls are timed.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "app/help_window.h"
#include "screen/draw_window.h"
#include "screen/text_screen.h"
#include "support/test_host.h"

namespace {

void BM_DirectWriteListRow(benchmark::State& state) {
  quill_test::TestMachine t;
  screen::TextScreen s(t.machine());
  // The text is 41 characters, so 39 blanks fill the row to the 80 columns counted per write
  // below.
  const std::string row = "DESCRIPT.ION        1234  3:45p  01-02-94" + std::string(39, ' ');
  for (auto _ : state) {
    s.DirectWrite(row, 12, 1, 15, 0, -1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_DirectWriteListRow);

void BM_ScrollUpListArea(benchmark::State& state) {
  quill_test::TestMachine t;
  screen::TextScreen s(t.machine());
  // Rows 1 to 25 get the letters B to Z, so neighbouring rows differ.
  for (int r = 1; r <= 25; ++r) s.DirectWrite(std::string(80, static_cast<char>('A' + r)), r, 1, 15, 0, -1);
  for (auto _ : state) {
    s.ScrollUp(5, 1, 21, 80, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollUpListArea);

void BM_DrawHelpWindow(benchmark::State& state) {
  quill_test::TestMachine t;
  screen::TextScreen s(t.machine());
  screen::Window window = app::kHelpWindow;  // grown at once (0) or in its steps (-1)
  window.explode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    screen::DrawWindow(s, window);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawHelpWindow)->Arg(0)->Arg(-1)->ArgName("explode");

}  // namespace

BENCHMARK_MAIN();
