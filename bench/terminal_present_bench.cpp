// The terminal host's present on a pseudo-terminal: a full screen, one
// changed cell, nothing changed and a scroll of the list; time and bytes on
// the wire.
#include <benchmark/benchmark.h>

#include <clocale>
#include <memory>
#include <string>

#include "host/terminal/terminal_host.h"
#include "support/pty_pair.h"
#include "support/test_host.h"

namespace {

// The glyphs go out in UTF-8, as on the terminals users have.
const bool kUtf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// Members are destroyed in reverse order: the machine goes before the host and files it was built
// on, and the pseudo-terminal goes last.
struct Setup {
  explicit Setup(const char* term) {
    terminal::TerminalOptions options;
    options.in_fd = options.out_fd = pty.slave();
    options.term = term;
    options.signal_restore = false;
    host = std::make_unique<terminal::TerminalHost>(options);
    machine = std::make_unique<pc::Machine>(*host, files, files, files, pc::MachineConfig{});
  }
  // Finish needs the machine, which still exists here because members are destroyed only after
  // this body.
  ~Setup() { host->Finish(*machine); }

  // An editor-like screen: text rows in a few colours.
  void Fill(char variant) {
    for (int row = 0; row < 25; ++row) {
      // The high digit is the background and the low one the text colour: 0x17 is light grey on
      // blue, 0x70 black on light grey.
      uint8_t attribute = row == 0 ? 0x1F : row == 8 ? 0x70 : row >= 23 ? 0x30 : 0x17;
      std::string text = "FILE" + std::to_string(row) + ".TXT   12345  1-02-94  3:04p  A description ";
      for (int column = 0; column < 80; ++column) {
        // A cell is two bytes, character then attribute: row 8, column 40 starts at (8 * 80 + 40)
        // * 2 = 1360.
        uint16_t offset = static_cast<uint16_t>((row * 80 + column) * 2);
        char c = column < static_cast<int>(text.size()) ? text[column] : ' ';
        machine->Poke(0xB800, offset, static_cast<uint8_t>(column == 0 ? variant : c));
        machine->Poke(0xB800, offset + 1, attribute);
      }
    }
  }

  quill_test::PtyPair pty;
  quill_test::NullFileSystem files;
  std::unique_ptr<terminal::TerminalHost> host;
  std::unique_ptr<pc::Machine> machine;
};

void Report(benchmark::State& state, Setup& s) {
  // The benchmarks empty the pseudo-terminal just before their loops, so the bytes taken here
  // exclude the first full draw. 5000 bytes over 100 iterations report as 50.
  double bytes = static_cast<double>(s.pty.Take().size());
  state.counters["bytes_per_present"] = benchmark::Counter(bytes / static_cast<double>(state.iterations()));
}

void BM_PresentFullScreen(benchmark::State& state, const char* term) {
  Setup s(term);
  s.host->Present(*s.machine);
  s.pty.Take();
  bool flip = false;
  for (auto _ : state) {
    // Every cell changes: a different character in every column.
    for (int i = 0; i < 2000; ++i) {
      uint16_t offset = static_cast<uint16_t>(i * 2);
      // Swapping the case on each pass changes every cell while the attributes stay the same. The
      // 4000 pokes are part of the measured time.
      s.machine->Poke(0xB800, offset, static_cast<uint8_t>(flip ? 'A' + i % 26 : 'a' + i % 26));
      s.machine->Poke(0xB800, offset + 1, static_cast<uint8_t>(i / 80 == 8 ? 0x70 : (i / 80) % 3 ? 0x17 : 0x1E));
    }
    flip = !flip;
    s.host->Present(*s.machine);
  }
  Report(state, s);
}

void BM_PresentOneCell(benchmark::State& state, const char* term) {
  Setup s(term);
  s.Fill('F');
  s.host->Present(*s.machine);
  s.pty.Take();
  bool flip = false;
  for (auto _ : state) {
    // Fill leaves a 'c' in this cell and the first pass writes 'y', so even the first timed
    // present has a change to show.
    s.machine->Poke(0xB800, (8 * 80 + 40) * 2, flip ? 'x' : 'y');
    flip = !flip;
    s.host->Present(*s.machine);
  }
  Report(state, s);
}

void BM_PresentUnchanged(benchmark::State& state, const char* term) {
  Setup s(term);
  s.Fill('F');
  s.host->Present(*s.machine);
  s.pty.Take();
  for (auto _ : state) s.host->Present(*s.machine);
  Report(state, s);
}

// The list area (rows 5..21) one row up, a new row coming in at the bottom.
void BM_PresentListScroll(benchmark::State& state, const char* term) {
  Setup s(term);
  s.Fill('F');
  s.host->Present(*s.machine);
  s.pty.Take();
  int n = 0;
  for (auto _ : state) {
    pc::Registers r;
    // BIOS scroll up (AH 06) by one line (AL 01), blank cells in attribute 0x17 (BH). CX and DX
    // hold the corners counted from 0: row 4, column 0 to row 20, column 79.
    r.ax = 0x0601, r.bx = 0x1700, r.cx = 0x0400, r.dx = 0x144F;
    s.machine->Interrupt(0x10, r);
    // The running number makes each new row differ from the one before it, and returns to 0 after
    // 999.
    std::string text = "NEW" + std::to_string(n++ % 1000) + ".TXT   12345  1-02-94  3:04p  A description";
    // Only characters are poked: the scroll has already set the row's attribute and blanked the
    // cells past the text.
    for (int column = 0; column < static_cast<int>(text.size()); ++column)
      s.machine->Poke(0xB800, static_cast<uint16_t>((20 * 80 + column) * 2), static_cast<uint8_t>(text[column]));
    s.host->Present(*s.machine);
  }
  Report(state, s);
}

// The middle argument labels the run; the string is passed on as the host's terminal type.
BENCHMARK_CAPTURE(BM_PresentFullScreen, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_PresentFullScreen, screen, "screen");
BENCHMARK_CAPTURE(BM_PresentOneCell, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_PresentOneCell, screen, "screen");
BENCHMARK_CAPTURE(BM_PresentUnchanged, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_PresentUnchanged, screen, "screen");
BENCHMARK_CAPTURE(BM_PresentListScroll, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_PresentListScroll, screen, "screen");

}  // namespace

BENCHMARK_MAIN();
