// The editor's goals on the pseudo-terminal, with room for a loaded
// machine: bytes per key exactly within the goals, latencies within five
// times theirs, and an idle editor that does not spin. bench/pty_keys_bench
// takes the same figures over more samples and prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "e2e/support/editor_screen.h"
#include "e2e/support/key_measures.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"

namespace e2e {
namespace {

constexpr int kSamples = 60;
constexpr Millis kQuiet(5);
constexpr double kLoadMargin = 5;

TEST(Latency, KeysShowSoonAndRedrawOnlyWhatChanged) {
  struct Goal {
    const char* what;
    double max_bytes;
    double median_ms, p99_ms;
  };
  MeasureDirectory d(kSamples + 18);
  StartedEditor term(d.dir, {.settled = true});
  const Goal goals[] = {{"typed character", 64, 1, 5}, {"row move", 160, 1, 5}, {"edge scroll", 400, 1, 5}};
  KeyFigures figures[3] = {MeasureTypedCharacters(term, kSamples, kQuiet), MeasureRowMoves(term, kSamples, kQuiet),
                           MeasureEdgeScrolls(term, d.order, kSamples, kQuiet)};
  for (int i = 0; i < 3; ++i) {
    const Goal& goal = goals[i];
    const KeyFigures& f = figures[i];
    SCOPED_TRACE(goal.what);
    ASSERT_EQ(f.failure, "");
    ASSERT_EQ(f.latency_ms.size(), static_cast<std::size_t>(kSamples));
    double median = Percentile(f.latency_ms, 50), p99 = Percentile(f.latency_ms, 99);
    double most_bytes = *std::max_element(f.bytes.begin(), f.bytes.end());
    std::printf("%-16s latency median %.3f ms, p99 %.3f ms; bytes median %.0f, most %.0f\n", goal.what, median, p99,
                Percentile(f.bytes, 50), most_bytes);
    EXPECT_LE(most_bytes, goal.max_bytes);
    EXPECT_LE(median, goal.median_ms * kLoadMargin);
    EXPECT_LE(p99, goal.p99_ms * kLoadMargin);
  }
  term.Alt('x');
  EXPECT_TRUE(term.WaitExit(Millis(10000)));
}

TEST(Latency, IdleEditorUsesNoCpu) {
  constexpr Millis kWindow(3000);
  MeasureDirectory d(5);
  StartedEditor term(d.dir);
  std::optional<IdleFigures> idle = IdleFiguresOf(term, kWindow);
  ASSERT_TRUE(idle);
  std::printf("idle for %.1f s with the field open: %.4f s of CPU, %llu wake-ups\n", kWindow.count() / 1000.0,
              idle->cpu_seconds, idle->wake_ups);
  ExpectAsleep(*idle, kWindow);
  EXPECT_TRUE(FieldOpenOn(term, 5));
  term.Alt('x');
  EXPECT_TRUE(term.WaitExit(Millis(10000)));
}

}  // namespace
}  // namespace e2e
