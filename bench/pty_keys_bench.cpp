// The whole quill binary on a pseudo-terminal read through libvterm: time
// to the first open field, how soon a typed character, a row move and an
// edge scroll show, the bytes each update takes, and the CPU time of an
// idle editor. Latencies are in microseconds, over many keys per run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "e2e/support/editor_screen.h"
#include "e2e/support/key_measures.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"

namespace {

using e2e::KeyFigures;
using e2e::Millis;

constexpr int kSamples = 250;
constexpr Millis kQuiet(20);

void Report(benchmark::State& state, const KeyFigures& figures) {
  if (!figures.failure.empty() || figures.latency_ms.empty()) {
    state.SkipWithError(figures.failure.empty() ? "no samples" : figures.failure.c_str());
    return;
  }
  state.counters["samples"] = static_cast<double>(figures.latency_ms.size());
  state.counters["median_us"] = e2e::Percentile(figures.latency_ms, 50) * 1000;
  state.counters["p99_us"] = e2e::Percentile(figures.latency_ms, 99) * 1000;
  state.counters["max_us"] = *std::max_element(figures.latency_ms.begin(), figures.latency_ms.end()) * 1000;
  state.counters["bytes_median"] = e2e::Percentile(figures.bytes, 50);
  state.counters["bytes_max"] = *std::max_element(figures.bytes.begin(), figures.bytes.end());
}

// A fresh editor with the field open on row 5, then `measure` on it.
void RunKeys(benchmark::State& state,
             const std::function<KeyFigures(e2e::PtyTerminal&, const std::vector<std::string>&)>& measure) {
  for (auto _ : state) {
    e2e::MeasureDirectory d(kSamples + 18);
    e2e::PtyTerminal term(e2e::QuillIn(d.dir));
    if (!e2e::WaitForField(term, 5) || !term.WaitSettled()) {
      state.SkipWithError("the field did not open");
      return;
    }
    Report(state, measure(term, d.order));
    term.Alt('x');
    term.WaitExit(Millis(5000));
  }
}

void BM_TypedCharacter(benchmark::State& state) {
  RunKeys(state, [](e2e::PtyTerminal& t, const auto&) { return e2e::MeasureTypedCharacters(t, kSamples, kQuiet); });
}
void BM_RowMove(benchmark::State& state) {
  RunKeys(state, [](e2e::PtyTerminal& t, const auto&) { return e2e::MeasureRowMoves(t, kSamples, kQuiet); });
}
void BM_EdgeScroll(benchmark::State& state) {
  RunKeys(state,
          [](e2e::PtyTerminal& t, const auto& order) { return e2e::MeasureEdgeScrolls(t, order, kSamples, kQuiet); });
}

// A character typed into a full field: the time until the terminal's bell,
// which rings once the tone (through the timer and the speaker port, 0.1
// tick: 5.5 ms) has ended. Each sample waits out the bell's distance from
// the one before.
void BM_RefusedCharacter(benchmark::State& state) {
  constexpr int kToneSamples = 40;
  for (auto _ : state) {
    e2e::MeasureDirectory d(18);
    e2e::PtyTerminal term(e2e::QuillIn(d.dir));
    if (!e2e::WaitForField(term, 5) || !term.WaitSettled()) {
      state.SkipWithError("the field did not open");
      return;
    }
    term.Raw(std::string(40, 'f'));
    if (!term.WaitUntil([&] { return e2e::FieldText(term, 5) == e2e::FieldCells(std::string(36, 'f')); }) ||
        !term.WaitSettled()) {
      state.SkipWithError("the field did not fill");
      return;
    }
    KeyFigures figures;
    for (int i = 0; i < kToneSamples && figures.failure.empty(); ++i) {
      const int bells = term.bells();
      e2e::PtyTerminal::Mark mark = term.MarkOutput();
      e2e::Clock::time_point start = e2e::Clock::now();
      term.Raw("x");
      if (!term.WaitUntil([&] { return term.bells() > bells; }, Millis(2000))) {
        figures.failure = "no bell";
        break;
      }
      figures.latency_ms.push_back(std::chrono::duration<double, std::milli>(e2e::Clock::now() - start).count());
      term.Pump(Millis(150));
      figures.bytes.push_back(static_cast<double>(term.BytesSince(mark)));
    }
    Report(state, figures);
    term.Alt('x');
    term.WaitExit(Millis(5000));
  }
}

void BM_StartToOpenField(benchmark::State& state) {
  e2e::MeasureDirectory d(600);
  for (auto _ : state) {
    e2e::PtyTerminal term(e2e::QuillIn(d.dir));
    if (!e2e::WaitForField(term, 5)) {
      state.SkipWithError("the field did not open");
      return;
    }
    state.PauseTiming();
    term.Alt('x');
    term.WaitExit(Millis(5000));
    state.ResumeTiming();
  }
}

void BM_IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    e2e::MeasureDirectory d(20);
    e2e::PtyTerminal term(e2e::QuillIn(d.dir));
    if (!e2e::WaitForField(term, 5)) {
      state.SkipWithError("the field did not open");
      return;
    }
    std::optional<e2e::IdleFigures> idle = e2e::IdleFiguresOf(term, Millis(state.range(0) * 1000));
    if (!idle) {
      state.SkipWithError("no idle figures");
      return;
    }
    state.counters["cpu_ms"] = idle->cpu_seconds * 1000;
    state.counters["wake_ups"] = static_cast<double>(idle->wake_ups);
    state.counters["field_open"] = e2e::FieldOpenOn(term, 5) ? 1 : 0;
    term.Alt('x');
    term.WaitExit(Millis(5000));
  }
}

BENCHMARK(BM_StartToOpenField)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypedCharacter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowMove)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeScroll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefusedCharacter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleCpu)->Arg(10)->ArgName("seconds")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
