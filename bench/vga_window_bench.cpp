// The window host: its start (window, font for the display page, first
// frame), a full frame drawn and shown, a one-cell change, an
// unchanged frame, a key event to the frame that shows it (on SDL's
// offscreen driver with the software renderer), and an idle quill-vga with
// its field open in a window on a virtual X server beside an idle quill on
// a pseudo-terminal.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "e2e/support/editor_screen.h"
#include "e2e/support/key_measures.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/x_window.h"
#include "host/vga/display_font.h"
#include "host/vga/vga_host.h"
#include "support/offscreen_window.h"
#include "text/text_encoding.h"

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

// The display pages the start is measured for: 437, 850 and 852, and one
// built for the run on 866 for Russian and Polish text.
std::shared_ptr<const pc::CodePage> StartPage(int which) {
  if (which == 3) return pc::DisplayPageFor(pc::TextCoding{}, {U'\u0416', U'\u043F', U'\u0105', U'\u0142'});
  static constexpr int kPages[] = {437, 850, 852};
  return pc::DisplayPageFor(pc::TextCoding{pc::CodePage::Standard(kPages[which])}, {});
}

// The window opened, its font made for the display page, the machine
// powered on and the first frame shown, as quill-vga starts. Baseline
// (built = 0): the ROM font alone, as every page without a DOS font
// started before (a font path other than the default is used as it is).
void BM_VgaStart(benchmark::State& state) {
  quill_test::Offscreen offscreen;
  vga::VgaOptions options = quill_test::WindowOptions();
  if (state.range(1) == 0) options.font_path = "/usr/share/consolefonts/./default8x16.psf.gz";
  pc::TextEncoding encoding(StartPage(static_cast<int>(state.range(0))), pc::TextCoding{});
  quill_test::NullFileSystem files;
  // The video driver stays up between the runs, so that each measures the
  // window and its font, not the driver's first start in the process.
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  for (auto _ : state) {
    vga::VgaHost host(options);
    host.UseEncoding(encoding);
    pc::Machine m(host, files, files, files, quill_test::FittedBy(host));
    host.PowerOn(m);
    host.Present(m);
    benchmark::DoNotOptimize(host.frames_presented());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The font alone, its files read each time.
void BM_VgaDisplayFont(benchmark::State& state) {
  std::shared_ptr<const pc::CodePage> page = StartPage(static_cast<int>(state.range(0)));
  int files = 0;
  for (auto _ : state) {
    vga::FontShelf shelf;
    vga::Font font = vga::DisplayFont(*page, shelf);
    benchmark::DoNotOptimize(font.glyphs.data());
    files = shelf.files_read();
  }
  state.counters["files"] = files;
}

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

// Both idle hosts side by side over the same seconds: quill-vga with its
// field open in a window on a virtual X server (the cursor blinks) and
// quill on a pseudo-terminal (nothing to do until a key comes); the CPU
// time and the wake-ups (voluntary context switches) of each.
void BM_IdleHostsSideBySide(benchmark::State& state) {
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
    e2e::PtyTerminal term(e2e::QuillIn(d.dir));
    if (!e2e::WaitForField(term, 5) || !term.WaitSettled(e2e::Millis(300), e2e::Millis(5000))) {
      state.SkipWithError("the terminal's field did not open");
      return;
    }
    std::optional<double> window_cpu = e2e::ScheduledCpuSeconds(window.pid());
    std::optional<unsigned long long> window_wakes = e2e::WakeUps(window.pid());
    std::optional<e2e::IdleFigures> terminal =
        e2e::MeasureIdle(term.pid(), [&] { term.Pump(e2e::Millis(state.range(0) * 1000)); });
    std::optional<double> window_cpu_after = e2e::ScheduledCpuSeconds(window.pid());
    std::optional<unsigned long long> window_wakes_after = e2e::WakeUps(window.pid());
    if (!terminal || !window_cpu || !window_cpu_after || !window_wakes || !window_wakes_after) {
      state.SkipWithError("no CPU or wake-up figure");
      return;
    }
    state.counters["vga_cpu_ms"] = (*window_cpu_after - *window_cpu) * 1000;
    state.counters["vga_wake_ups"] = static_cast<double>(*window_wakes_after - *window_wakes);
    state.counters["terminal_cpu_ms"] = terminal->cpu_seconds * 1000;
    state.counters["terminal_wake_ups"] = static_cast<double>(terminal->wake_ups);
    term.Alt('x');
    term.WaitExit(e2e::Millis(5000));
  }
}

// page: 0 437, 1 850, 2 852, 3 built on 866; built: 0 the ROM font alone.
BENCHMARK(BM_VgaStart)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"page", "built"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VgaDisplayFont)->DenseRange(0, 3)->ArgName("page")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaOneCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VgaUnchanged);
BENCHMARK(BM_VgaKeyToFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleHostsSideBySide)
    ->Arg(30)
    ->ArgName("seconds")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
