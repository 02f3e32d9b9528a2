// The window host: a full frame drawn and shown, a one-cell change, an
// unchanged frame, a key event to the frame that shows it (on SDL's
// offscreen driver with the software renderer), and the CPU time of an idle
// quill-vga with its field open in a window on a virtual X server.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "e2e/support/editor_screen.h"
#include "e2e/support/key_measures.h"
#include "e2e/support/x_window.h"
#include "host/vga/vga_host.h"
#include "support/offscreen_window.h"

namespace {

struct Window {
  quill_test::Offscreen offscreen;
  vga::VgaHost host{quill_test::WindowOptions()};
  quill_test::NullFileSystem files;
  pc::Machine m{host, files, files, files, quill_test::FittedBy(host)};
  Window() {
    host.PowerOn(m);
    pc::Registers r;
    r.ax = 0x0100;
    r.cx = 0x2000;  // no cursor: its blink would be a change of its own
    m.Interrupt(0x10, r);
    host.Present(m);
  }
  void Fill(uint8_t first) {
    for (int i = 0; i < pc::kScreenCells; ++i) {
      m.Poke(0xB800, static_cast<uint16_t>(2 * i), static_cast<uint8_t>(first + i % 64));
      m.Poke(0xB800, static_cast<uint16_t>(2 * i + 1), static_cast<uint8_t>(0x17 + i % 5));
    }
  }
};

void BM_VgaFullFrame(benchmark::State& state) {
  Window w;
  uint8_t first = 'A';
  for (auto _ : state) {
    w.Fill(first);
    first = first == 'A' ? 'a' : 'A';
    w.host.Present(w.m);
  }
  state.counters["frames"] = w.host.frames_presented();
}

void BM_VgaOneCell(benchmark::State& state) {
  Window w;
  uint8_t c = 'a';
  for (auto _ : state) {
    w.m.Poke(0xB800, 2 * (12 * 80 + 40), c);
    c = c == 'a' ? 'b' : 'a';
    w.host.Present(w.m);
  }
}

void BM_VgaUnchanged(benchmark::State& state) {
  Window w;
  int frames = w.host.frames_presented();
  for (auto _ : state) w.host.Present(w.m);
  state.counters["frames_drawn"] = w.host.frames_presented() - frames;
}

// A typed character as an SDL event, read by the program's key poll,
// written to its cell and shown.
void BM_VgaKeyToFrame(benchmark::State& state) {
  Window w;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  int column = 0, pass = 0;
  for (auto _ : state) {
    // Each pass over the row types other letters, so that every key changes its cell.
    text.text.text[0] = static_cast<char>((pass % 2 ? 'A' : 'a') + column % 26);
    text.text.text[1] = 0;
    SDL_PushEvent(&text);
    // The key read as the program reads it: the BIOS waits through the host.
    pc::Registers read;
    read.set_ah(0x00);
    w.m.Interrupt(0x16, read);
    w.m.Poke(0xB800, static_cast<uint16_t>(2 * (5 * 80 + column)), read.al());
    column = (column + 1) % 80;
    if (column == 0) ++pass;
    w.host.Present(w.m);
  }
  state.counters["frames"] = w.host.frames_presented();
}

void BM_VgaIdleCpu(benchmark::State& state) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
    if (!e2e::Installed(tool)) {
      state.SkipWithError("Xvfb, xdotool or xwd is not installed");
      return;
    }
  }
  for (auto _ : state) {
    e2e::VirtualScreen screen;
    e2e::MeasureDirectory d(20);
    e2e::WindowSession window(screen, d.dir.str());
    if (screen.display().empty() || !window.FindWindow()) {
      state.SkipWithError("no window");
      return;
    }
    // The field open on row 5: its cell shows black on light grey.
    window.WaitFor([](const std::vector<e2e::WindowCell>& c) { return c[4 * 80 + 78].background == 7; });
    std::optional<double> before = e2e::ScheduledCpuSeconds(window.pid());
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    std::optional<double> after = e2e::ScheduledCpuSeconds(window.pid());
    if (!before || !after) {
      state.SkipWithError("no CPU figure");
      return;
    }
    state.counters["cpu_ms"] = (*after - *before) * 1000;
  }
}

BENCHMARK(BM_VgaFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaOneCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaUnchanged);
BENCHMARK(BM_VgaKeyToFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaIdleCpu)->Arg(10)->ArgName("seconds")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
