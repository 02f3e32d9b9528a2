// The terminal host on a pseudo-terminal in the same process: what it writes
// is read back from the master side, keys and mouse reports are typed there.
#include "host/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <clocale>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "host/terminal/terminal_restore.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/test_host.h"
#include "text/cp437.h"

namespace terminal {
namespace {

using namespace std::chrono_literals;
using quill_test::PtyPair;

// The host shows what the locale's character set has: the screen's glyphs
// here are checked in UTF-8.
const bool kUtf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

class Terminal {
 public:
  explicit Terminal(const std::string& term = "xterm-256color", int rows = 25, int columns = 80,
                    bool signal_restore = false)
      : pty(rows, columns) {
    TerminalOptions options;
    options.in_fd = options.out_fd = pty.slave();
    options.term = term;
    options.signal_restore = signal_restore;
    host = std::make_unique<TerminalHost>(options);
    pc::MachineConfig config;
    config.mouse_driver = host->mouse_available();
    machine = std::make_unique<pc::Machine>(*host, files, files, files, config);
  }
  ~Terminal() {
    if (host) host->Finish(*machine);
  }

  void Put(int row, int column, uint8_t character, uint8_t attribute) {
    uint16_t offset = static_cast<uint16_t>((row * 80 + column) * 2);
    machine->Poke(0xB800, offset, character);
    machine->Poke(0xB800, offset + 1, attribute);
  }
  void PutText(int row, int column, std::string_view text, uint8_t attribute) {
    for (char c : text) Put(row, column++, static_cast<uint8_t>(c), attribute);
  }
  void Video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    pc::Registers r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    machine->Interrupt(0x10, r);
  }
  void Cursor(int row, int column) { Video(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | column)); }
  void CursorShape(int first, int last) { Video(0x0100, 0, static_cast<uint16_t>(first << 8 | last), 0); }

  // Idles until count keys have arrived (or a second passed).
  std::vector<uint16_t> Keys(size_t count) {
    std::vector<uint16_t> keys;
    auto deadline = std::chrono::steady_clock::now() + 1s;
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
      host->Idle(*machine, 10ms);
      for (uint16_t code : quill_test::TakeKeys(*machine)) keys.push_back(code);
    }
    return keys;
  }
  void IdleFor(std::chrono::milliseconds time) {
    auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) host->Idle(*machine, 10ms);
  }

  PtyPair pty;
  quill_test::NullFileSystem files;
  std::unique_ptr<TerminalHost> host;
  std::unique_ptr<pc::Machine> machine;
};

// --- The screen ---------------------------------------------------------------

TEST(TerminalScreen, ControlCodesInCellsReachTheTerminalAsGlyphs) {
  Terminal t;
  t.PutText(2, 10,
            std::string("A\x1b"
                        "B\x07"
                        "C\r"
                        "D") +
                '\0' + "E",
            0x1F);
  t.host->Present(*t.machine);
  std::string out = t.pty.Take();
  EXPECT_NE(out.find("A\u2190B\u2022C\u266aD E"), std::string::npos);
  // No BEL but the one that ends an operating-system command (the cursor's
  // colour).
  for (size_t osc; (osc = out.find("\x1b]")) != std::string::npos;) out.erase(osc, out.find('\x07', osc) + 1 - osc);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST(TerminalScreen, EveryCodeShowsItsGlyph) {
  Terminal t;
  for (int code = 0; code < 256; ++code) t.Put(code / 64, code % 64, static_cast<uint8_t>(code), 0x1F);
  t.host->Present(*t.machine);
  std::string out = t.pty.Take();
  for (int row = 0; row < 4; ++row) {
    std::string expected;
    for (int code = row * 64; code < row * 64 + 64; ++code) pc::AppendGlyphUtf8(expected, static_cast<uint8_t>(code));
    EXPECT_NE(out.find(expected), std::string::npos) << "codes " << row * 64 << ".." << row * 64 + 63;
  }
}

// A screen like the editor's: title, frame, list, status lines.
void DrawEditorLikeScreen(Terminal& t) {
  for (int column = 0; column < 80; ++column) t.Put(0, column, ' ', 0x1F);
  t.PutText(0, 30, "Quill - descriptions", 0x1F);
  for (int row = 1; row < 25; ++row)
    for (int column = 0; column < 80; ++column) t.Put(row, column, ' ', 0x17);
  for (int column = 0; column < 80; ++column) t.Put(3, column, 0xCD, 0x1B);
  for (int row = 4; row < 21; ++row) {
    t.PutText(row, 1, "FILE" + std::to_string(row) + ".TXT     12345  1-02-94  3:04p", 0x17);
    t.PutText(row, 40, "A description of the file", row == 8 ? 0x70 : 0x1E);
  }
  for (int column = 0; column < 80; ++column) t.Put(23, column, ' ', 0x30);
  t.PutText(23, 2, "4DOS v8 - move - [Esc] Save & Exit - [Alt-X] Exit - [F1] Help!", 0x30);
}

TEST(TerminalScreen, AFullScreenAndOneCellStayWithinTheirBytes) {
  // A cell away from the cursor in other colours needs two cursor
  // addresses (9 + 7 bytes) and, on 256 colours, an 18-byte pair of colour
  // indices: 35 bytes is its floor there.
  struct Case {
    const char* term;
    size_t recolour;
  } cases[] = {{"xterm-256color", 35}, {"tmux-256color", 35}, {"screen", 32}, {"vt100", 32}};
  for (const Case& c : cases) {
    Terminal t(c.term);
    t.pty.Take();
    DrawEditorLikeScreen(t);
    t.Cursor(8, 40);
    t.host->Present(*t.machine);
    size_t full = t.pty.Take().size();
    EXPECT_LE(full, 6144u) << c.term;

    // A character typed into the field: the cell at the cursor, the cursor on.
    t.Put(8, 40, 'x', 0x70);
    t.Cursor(8, 41);
    t.host->Present(*t.machine);
    size_t typed = t.pty.Take().size();
    EXPECT_LE(typed, 32u) << c.term;

    // A cell away from the cursor in the colours last used, then one in
    // others; the cursor goes back each time.
    t.Put(8, 70, 'y', 0x70);
    t.host->Present(*t.machine);
    size_t away = t.pty.Take().size();
    EXPECT_LE(away, 32u) << c.term;
    t.Put(20, 70, '*', 0x17);
    t.host->Present(*t.machine);
    size_t recoloured = t.pty.Take().size();
    EXPECT_LE(recoloured, c.recolour) << c.term;

    t.host->Present(*t.machine);
    EXPECT_EQ(t.pty.Take().size(), 0u) << c.term;
    std::cout << c.term << ": full screen " << full << " bytes, typed cell " << typed << ", cell away " << away
              << ", in other colours " << recoloured << "\n";
  }
}

TEST(TerminalScreen, AScrollOfTheListGoesOutAsATerminalScroll) {
  // ansi has no scrolling region: a deleted line and an inserted one.
  struct Case {
    const char* term;
    const char* first;
    const char* then;
  } cases[] = {
      {"xterm-256color", "\x1b[5;21r", "\x1b[1;25r"},
      {"screen", "\x1b[5;21r", "\x1b[1;25r"},
      {"ansi", "\x1b[M", "\x1b[L"},
  };
  for (const auto& [term, first, then] : cases) {
    Terminal t(term);
    DrawEditorLikeScreen(t);
    t.Cursor(8, 40);
    t.host->Present(*t.machine);
    t.pty.Take();
    for (uint16_t ax : {0x0601, 0x0701}) {  // rows 5..21 (0-based 4..20) up by one, then down
      t.Video(ax, 0x1700, 0x0400, 0x144F);
      t.PutText(ax == 0x0601 ? 20 : 4, 1, "NEWFILE.TXT", 0x17);
      t.host->Present(*t.machine);
      std::string out = t.pty.Take();
      size_t at = out.find(first);
      EXPECT_NE(at, std::string::npos) << term;
      EXPECT_NE(out.find(then, at), std::string::npos) << term;
      EXPECT_LE(out.size(), 400u) << term;
      std::cout << term << ": scroll of rows 5..21 " << (ax == 0x0601 ? "up" : "down") << ", " << out.size()
                << " bytes\n";
    }
  }
}

// What a terminal emulator makes of everything the host wrote.
class Emulator {
 public:
  Emulator() : vterm_(vterm_new(25, 80)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(self)->cursor_visible_ = value->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vterm_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Reads up to a mark written after the host's output, so that nothing of
  // that output is still on its way.
  void Catch(Terminal& t) {
    std::string mark = "\x1b]5379;" + std::to_string(++marks_) + "\x07";
    ASSERT_EQ(write(t.pty.slave(), mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
    ASSERT_TRUE(t.pty.WaitFor(mark));
    pending_ += t.pty.Take(0ms);
    size_t at = pending_.find(mark);
    vterm_input_write(vterm_, pending_.data(), at);
    pending_.erase(0, at + mark.size());
  }

  struct Look {
    char32_t glyph;
    int foreground, background;  // colour index, -1 the default
    bool bold, blink, reverse;
    bool operator==(const Look&) const = default;
  };
  Look Seen(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    auto index = [](const VTermColor& c) {
      if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
      return VTERM_COLOR_IS_INDEXED(&c) ? static_cast<int>(c.indexed.idx) : -2;
    };
    return {cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ',
            index(cell.fg),
            index(cell.bg),
            cell.attrs.bold != 0,
            cell.attrs.blink != 0,
            cell.attrs.reverse != 0};
  }
  void Feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }
  bool CursorVisible() const { return cursor_visible_; }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos;
  }

 private:
  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  std::string pending_;
  int marks_ = 0;
};

// The PC's colours on the terminal, written out here rather than taken from
// the host's colour map: the nearest xterm-256 colours of the VGA palette,
// and the ANSI colours in PC order.
constexpr int kXterm256OfPc[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell of the PC's screen looks on a terminal of the colour mode.
Emulator::Look Expected(ColourMode mode, uint8_t character, uint8_t attribute) {
  const int fg = attribute & 15, bg = (attribute >> 4) & 7;
  const bool bright = (fg & 8) != 0;
  Emulator::Look look{U' ', -1, -1, false, (attribute & 0x80) != 0, false};
  bool blank = false;
  switch (mode) {
    case ColourMode::kXterm256:
      look.foreground = kXterm256OfPc[fg];
      look.background = kXterm256OfPc[bg];
      break;
    case ColourMode::kAnsi16:
      look.foreground = kAnsiOfPc[fg & 7] + (bright ? 8 : 0);
      look.background = kAnsiOfPc[bg];
      break;
    case ColourMode::kAnsi8:
      // Brightness as bold. 64 pairs are one too many: magenta on magenta
      // has none, so unseen text stays unseen and bright text shows white.
      look.bold = bright;
      look.foreground = kAnsiOfPc[fg & 7];
      look.background = kAnsiOfPc[bg];
      if ((fg & 7) == 5 && bg == 5) {
        blank = !bright;
        look.foreground = bright ? 7 : 0;
      }
      break;
    case ColourMode::kMono:
      look.bold = bright;
      look.reverse = bg != 0;
      blank = (fg & 7) == bg && !bright;
      break;
  }
  if (character != 0 && !blank) look.glyph = pc::kCp437ToUnicode[character];
  return look;
}

// The emulator shows every cell of the machine's screen as it should look,
// and the cursor where the machine has it.
void ExpectShown(Terminal& t, Emulator& emulator, const std::string& context, int skip_row = -1, int skip_column = -1) {
  const ColourMode mode = t.host->colour_mode();
  const uint8_t* cells = t.machine->DisplayedCells();
  int wrong = 0;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      if (row == skip_row && column == skip_column) continue;
      const uint8_t* cell = cells + 2 * (row * 80 + column);
      Emulator::Look want = Expected(mode, cell[0], cell[1]), seen = emulator.Seen(row, column);
      // Of a blank only the background can be seen.
      auto background = [](const Emulator::Look& l) { return l.reverse ? l.foreground : l.background; };
      bool same = want.glyph == U' ' ? seen.glyph == U' ' && background(seen) == background(want) : want == seen;
      if (same || ++wrong > 3) continue;
      ADD_FAILURE() << context << ": row " << row << " column " << column << " shows U+" << std::hex
                    << static_cast<uint32_t>(seen.glyph) << " " << std::dec << seen.foreground << " on "
                    << seen.background << ", wants U+" << std::hex << static_cast<uint32_t>(want.glyph) << " "
                    << std::dec << want.foreground << " on " << want.background;
    }
  pc::Machine::Cursor cursor = t.machine->DisplayedCursor();
  if (cursor.visible && cursor.row < 25 && cursor.column < 80) {
    EXPECT_EQ(emulator.Cursor().row, cursor.row) << context;
    EXPECT_EQ(emulator.Cursor().col, cursor.column) << context;
  }
}

TEST(TerminalScreen, TheTerminalShowsTheScreenAfterEveryKindOfChange) {
  const uint8_t kAttributes[] = {0x07, 0x17, 0x1E, 0x1F, 0x70, 0x30, 0x4F, 0x8E, 0x00, 0x55, 0xF0, 0x08};
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "xterm", "vt100", "linux", "ansi"}) {
    // ansi cannot write the last cell without scrolling (see below).
    bool corner = std::string(term) != "ansi";
    Terminal t(term);
    Emulator emulator;
    std::mt19937 random(7);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto attribute = [&] {
      return pick(4) == 0 ? static_cast<uint8_t>(pick(256)) : kAttributes[pick(sizeof kAttributes)];
    };
    DrawEditorLikeScreen(t);
    for (int step = 0; step < 80; ++step) {
      std::string context = std::string(term) + " step " + std::to_string(step);
      switch (pick(7)) {
        case 0:
        case 1:
          for (int n = 1 + pick(20); n > 0; --n)
            t.Put(pick(25), pick(80), static_cast<uint8_t>(pick(256)), attribute());
          break;
        case 2: {  // the list area one row up or down, a new row coming in
          bool up = pick(2) == 0;
          t.Video(up ? 0x0601 : 0x0701, 0x1700, 0x0400, 0x144F);
          t.PutText(up ? 20 : 4, 1 + pick(10), "FILE" + std::to_string(step) + ".TXT", 0x17);
          break;
        }
        case 3: {  // any window, by a few rows
          int top = pick(24), left = pick(79);
          int bottom = top + pick(25 - top), right = left + pick(80 - left);
          t.Video(static_cast<uint16_t>((pick(2) ? 0x0600 : 0x0700) | (1 + pick(3))),
                  static_cast<uint16_t>(attribute() << 8), static_cast<uint16_t>(top << 8 | left),
                  static_cast<uint16_t>(bottom << 8 | right));
          break;
        }
        case 4: {  // a row in new colours, as the highlight moves
          int row = pick(25);
          uint8_t a = attribute();
          for (int column = 0; column < 80; ++column) t.Put(row, column, ' ', a);
          t.PutText(row, pick(60), "highlighted", a);
          break;
        }
        case 5:
          t.Put(24, 79, static_cast<uint8_t>(pick(256)), attribute());
          t.Put(24, 78, static_cast<uint8_t>(pick(256)), attribute());
          break;
        case 6:
          t.CursorShape(pick(3) == 0 ? 0x20 : 6, 7);
          t.Cursor(pick(26), pick(80));
          break;
      }
      t.host->Present(*t.machine);
      emulator.Catch(t);
      ExpectShown(t, emulator, context, corner ? -1 : 24, corner ? -1 : 79);
      if (HasFailure()) return;
    }
  }
}

// A terminal wider than the screen: a whole row of blanks goes out as one
// erase of 80 cells (the cost of the move over them was read past the end
// of its table).
TEST(TerminalScreen, AWholeBlankRowOnAWiderTerminalIsErased) {
  Terminal t("xterm-256color", 25, 100);
  t.PutText(3, 0, std::string(80, 'x'), 0x1F);
  t.host->Present(*t.machine);
  t.pty.Take();
  t.PutText(3, 0, std::string(80, ' '), 0x1F);
  t.host->Present(*t.machine);
  EXPECT_NE(t.pty.Take().find("\x1b[80X"), std::string::npos);
}

TEST(TerminalScreen, TheLastCellNeverScrollsTheScreen) {
  // ansi wraps at once after the last column and cannot turn the margins
  // off: there the last cell stays unwritten.
  struct Case {
    const char* term;
    bool written;
  } cases[] = {{"xterm-256color", true}, {"vt100", true}, {"ansi", false}};
  for (const Case& c : cases) {
    Terminal t(c.term);
    Emulator emulator;
    t.PutText(0, 0, "top row", 0x1F);
    t.Put(24, 79, 1, 0x1F);
    t.host->Present(*t.machine);
    t.Put(0, 10, 2, 0x1F);
    t.host->Present(*t.machine);
    emulator.Catch(t);
    if (c.written) {
      ExpectShown(t, emulator, c.term);
    } else {
      ExpectShown(t, emulator, c.term, 24, 79);
      EXPECT_EQ(emulator.Seen(24, 79).glyph, U' ') << c.term;
    }
  }
}

TEST(TerminalScreen, NothingChangedWritesNothingAndCostsNoCpu) {
  Terminal t;
  DrawEditorLikeScreen(t);
  t.host->Present(*t.machine);
  t.pty.Take();
  // The host runs on this thread; the pseudo-terminal's reader does not count.
  auto thread_cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  };
  // The floor: as many plain 10 ms waits, taken in turns with the idles so
  // that both see the same machine (a timed wait's cost varies a lot).
  int idles = 0;
  double cpu = 0, floor = 0;
  auto deadline = std::chrono::steady_clock::now() + 2000ms;
  while (std::chrono::steady_clock::now() < deadline) {
    double start = thread_cpu();
    for (int i = 0; i < 10; ++i) t.host->Idle(*t.machine, 10ms);
    double middle = thread_cpu();
    for (int i = 0; i < 10; ++i) {
      timespec wait{0, 10000000};
      ppoll(nullptr, 0, &wait, nullptr);
    }
    cpu += middle - start;
    floor += thread_cpu() - middle;
    idles += 10;
  }
  // It did sleep between polls and did not wake early: at most one idle per
  // 10 ms (a loaded machine makes the waits longer, and so fewer idles).
  EXPECT_GE(idles, 10);
  EXPECT_LE(idles, 110);
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kSlack = 3.0;  // the sanitizer's own poll interceptor
#else
  constexpr double kSlack = 2.0;
#endif
  EXPECT_LE(cpu, kSlack * floor + 0.002);
  EXPECT_EQ(t.pty.Take(), "");
  std::cout << idles << " idles: " << cpu << " s CPU; as many bare waits " << floor << " s\n";
}

TEST(TerminalScreen, ManyTonesRingTheBellOncePerPresent) {
  Terminal t;
  t.host->Present(*t.machine);
  t.pty.Take();
  for (int i = 0; i < 1000; ++i) t.host->Tone(900, 0.01);
  t.host->ConsoleBell();
  t.host->Present(*t.machine);
  std::string out = t.pty.Take();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\x07'), 1);
  t.host->Present(*t.machine);
  EXPECT_EQ(t.pty.Take(), "");
}

// The terminal host on a clock the test moves.
class ClockedTerminalHost : public TerminalHost {
 public:
  using TerminalHost::IdleWait;
  using TerminalHost::TerminalHost;
  pc::Clock::time_point Now() override { return now; }
  pc::Clock::time_point now{};
};

TEST(TerminalScreen, BellsOfTonesInARowKeepTheirDistance) {
  PtyPair pty(25, 80);
  TerminalOptions options;
  options.in_fd = options.out_fd = pty.slave();
  ClockedTerminalHost host(options);
  quill_test::NullFileSystem files;
  pc::Machine machine(host, files, files, files, pc::MachineConfig{});
  host.Present(machine);
  pty.Take();
  auto bells = [&] {
    std::string out = pty.Take();
    return std::count(out.begin(), out.end(), '\x07');
  };
  host.now += 1h;
  host.Tone(900, 0.0055);
  host.Present(machine);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(host.IdleWait(100ms), 100ms) << "nothing waits to ring";
  // The next tone 6 ms later waits for its turn, and an idle wait ends then.
  host.now += 6ms;
  host.Tone(900, 0.0055);
  host.Present(machine);
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(host.IdleWait(100ms), 94ms);
  EXPECT_EQ(host.IdleWait(10ms), 10ms);
  host.now += 94ms;
  EXPECT_EQ(host.IdleWait(100ms), 0ms);
  host.Present(machine);
  EXPECT_EQ(bells(), 1);
  host.Present(machine);
  EXPECT_EQ(bells(), 0);
  host.Finish(machine);
}

TEST(TerminalScreen, CursorShapeVisibilityAndPlace) {
  Terminal t;
  t.pty.Take();
  struct Step {
    int first, last, row, column;
    std::string expect;  // must appear
    std::string absent;  // must not
  } steps[] = {
      {6, 7, 4, 10, "\x1b[4 q", "\x1b[2 q"},
      {0, 7, 4, 11, "\x1b[2 q", "\x1b[4 q"},
      {0, 7, 4, 12, "", " q"},  // unchanged shape: not sent again
      {5, 7, 4, 12, "\x1b[4 q", ""},
      {0x20, 7, 4, 12, "\x1b[?25l", " q"},  // hidden
      {6, 7, 25, 0, "", "\x1b[?25h"},       // off the screen: still hidden
      {6, 7, 9, 0, "\x1b[?25h", ""},
  };
  for (const Step& s : steps) {
    t.CursorShape(s.first, s.last);
    t.Cursor(s.row, s.column);
    t.host->Present(*t.machine);
    std::string out = t.pty.Take();
    if (!s.expect.empty()) {
      EXPECT_NE(out.find(s.expect), std::string::npos) << s.first << " " << s.row;
    }
    if (!s.absent.empty()) {
      EXPECT_EQ(out.find(s.absent), std::string::npos) << s.first << " " << s.row;
    }
  }
  // The terminal's own shape comes back as its terminfo says (Se), not as
  // DECSCUSR 0, which blinks where the terminal's own shape may not.
  t.host->Finish(*t.machine);
  std::string end = t.pty.Take();
  EXPECT_NE(end.find("\x1b[2 q"), std::string::npos);
  EXPECT_EQ(end.find("\x1b[0 q"), std::string::npos);
}

TEST(TerminalScreen, NoCursorShapeGoesToATerminalThatDeclaresNone) {
  // screen and rxvt's terminfo have no Ss: not a shape sequence, even when
  // the shape changes.
  for (const char* type : {"screen", "rxvt-unicode"}) {
    Terminal t(type);
    t.CursorShape(6, 7);
    t.Cursor(4, 10);
    t.host->Present(*t.machine);
    t.CursorShape(0, 7);
    t.host->Present(*t.machine);
    t.host->Finish(*t.machine);
    EXPECT_EQ(t.pty.Take().find(" q"), std::string::npos) << type;
  }
}

TEST(TerminalScreen, FinishLeavesTheRowsDownToTheCursorOnTheNormalScreen) {
  Terminal t;
  t.PutText(0, 0, "Quill", 0x07);
  t.PutText(1, 0, "Bye", 0x1F);
  t.PutText(2, 0, "C:\\>", 0x07);
  t.PutText(5, 0, "below the cursor", 0x07);
  t.Cursor(2, 2);
  t.host->Finish(*t.machine);
  std::string out = t.pty.Take();
  size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  std::string after = out.substr(left);
  std::erase(after, '\r');  // the restored modes may add their own
  // Bright white (231) on blue (19).
  std::string expected = "Quill\n\x1b[0;38;5;231;48;5;19mBye\x1b[0m\nC:";
  EXPECT_NE(after.find(expected), std::string::npos);
  EXPECT_EQ(after.substr(after.size() - 3), "\nC:");  // the prompt follows at the cursor
  EXPECT_EQ(after.find("below"), std::string::npos);
}

TEST(TerminalScreen, TheShellGetsAPlainPenAndAShownCursor) {
  // vt100 has no alternate screen to take the pen back with it.
  for (const char* term : {"xterm-256color", "vt100"}) {
    Terminal t(term);
    Emulator emulator;
    t.PutText(0, 0, "Bye", 0x07);
    t.PutText(3, 0, "coloured", 0x8C);  // below the cursor: not printed again
    t.Cursor(1, 0);
    t.CursorShape(0x20, 0);  // hidden
    t.host->Present(*t.machine);
    emulator.Catch(t);
    if (std::string(term) != "vt100") {
      EXPECT_FALSE(emulator.CursorVisible()) << term;
    }
    t.host->Finish(*t.machine);
    emulator.Catch(t);
    // The rows come out whole, with no padding ("$<50>") of the terminfo's.
    EXPECT_EQ(emulator.Seen(0, 0), (Emulator::Look{U'B', -1, -1, false, false, false})) << term;
    VTermPos at = emulator.Cursor();
    emulator.Feed("Z");
    EXPECT_EQ(emulator.Seen(at.row, at.col), (Emulator::Look{U'Z', -1, -1, false, false, false})) << term;
    EXPECT_TRUE(emulator.CursorVisible()) << term;
  }
}

TEST(TerminalScreen, TerminalModesAreRawAndComeBack) {
  termios before{};
  PtyPair* pty = nullptr;
  {
    Terminal t;
    pty = &t.pty;
    tcgetattr(pty->slave(), &before);
    EXPECT_EQ(before.c_lflag & (ICANON | ISIG | ECHO), 0u);
    EXPECT_EQ(before.c_iflag & IXON, 0u);
    t.host->Finish(*t.machine);
    termios after{};
    tcgetattr(pty->slave(), &after);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ISIG, 0u);
  }
}

TEST(TerminalScreen, AnUnknownTypeOfTheXtermFamilyIsDrivenAsItsPlainMemberAndSaysSo) {
  struct Case {
    const char* requested;
    const char* driven;
  } cases[] = {
      {"xterm-256color", "xterm-256color"},  // known: as it is
      {"xterm-no-such-variant", "xterm"},
      {"xterm-kitty-no-such", "xterm-256color"},
      {"alacritty-no-such", "xterm-256color"},
      {"tmux-no-such-256color", "screen-256color"},
      {"screen.no-such", "screen"},
  };
  for (const Case& c : cases) {
    // The note goes to standard error as the screen opens: taken here, so
    // that it is checked and does not clutter the test's output.
    testing::internal::CaptureStderr();
    std::optional<Terminal> opened;
    opened.emplace(c.requested);
    const std::string said = testing::internal::GetCapturedStderr();
    Terminal& t = *opened;
    EXPECT_EQ(t.host->terminal_name(), c.driven) << c.requested;
    if (std::string(c.requested) == c.driven) {
      EXPECT_EQ(t.host->fallback_note(), "");
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, t.host->fallback_note() + "\r\n");
      EXPECT_NE(t.host->fallback_note().find(std::string("unknown terminal type \"") + c.requested + "\""),
                std::string::npos)
          << t.host->fallback_note();
      EXPECT_NE(t.host->fallback_note().find(std::string("driven as \"") + c.driven + "\""), std::string::npos)
          << t.host->fallback_note();
    }
  }
}

TEST(TerminalScreen, ATerminalThatCannotPlaceTheCursorIsRefused) {
  struct Case {
    const char* requested;
    const char* reason;
  } cases[] = {
      {"dumb", "\"dumb\" cannot place the cursor"},
      {"no-such-terminal", "\"no-such-terminal\" is not known here"},
      {"", "TERM is not set"},
  };
  const char* saved = getenv("TERM");
  std::string saved_value = saved ? saved : "";
  unsetenv("TERM");
  for (const Case& c : cases) {
    PtyPair pty;
    TerminalOptions options;
    options.in_fd = options.out_fd = pty.slave();
    options.term = c.requested;
    try {
      TerminalHost host(options);
      ADD_FAILURE() << c.requested << " was driven as " << host.terminal_name();
    } catch (const TerminalUnusable& refused) {
      EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos) << refused.what();
    }
    // The terminal is left as it was: no alternate screen, its own modes.
    EXPECT_EQ(pty.Take().find("\x1b["), std::string::npos) << c.requested;
    termios modes{};
    tcgetattr(pty.slave(), &modes);
    EXPECT_NE(modes.c_lflag & ICANON, 0u) << c.requested;
  }
  if (saved) setenv("TERM", saved_value.c_str(), 1);
}

TEST(TerminalScreen, ColourModeFollowsTheTerminfo) {
  EXPECT_EQ(Terminal("xterm-256color").host->colour_mode(), ColourMode::kXterm256);
  EXPECT_EQ(Terminal("screen").host->colour_mode(), ColourMode::kAnsi8);
  EXPECT_EQ(Terminal("vt100").host->colour_mode(), ColourMode::kMono);
}

TEST(TerminalScreen, ATooSmallTerminalGetsANoticeAndTheScreenAfterTheResize) {
  Terminal t("xterm-256color", 20, 70);
  t.PutText(0, 0, "Kept state", 0x1F);
  pthread_t self = pthread_self();
  std::thread resizer([&] {
    EXPECT_TRUE(t.pty.WaitFor(
        "Quill needs a terminal of at least 80x24; this one is 70x20.\r\nAlt-X, F10 or Ctrl-C leaves without saving."));
    t.pty.Resize(25, 80);
    pthread_kill(self, SIGWINCH);
  });
  t.host->Idle(*t.machine, 10ms);  // waits inside until the terminal is large enough
  resizer.join();
  t.host->Present(*t.machine);
  EXPECT_TRUE(t.pty.WaitFor("Kept state"));
}

TEST(TerminalScreen, ShrinkingWhileIdleBringsTheNoticeAndGrowingTheScreenBack) {
  Terminal t;
  Emulator emulator;
  DrawEditorLikeScreen(t);
  t.PutText(0, 0, "Kept state", 0x1F);
  t.IdleFor(20ms);
  emulator.Catch(t);
  pthread_t self = pthread_self();
  t.pty.Resize(20, 60);
  pthread_kill(self, SIGWINCH);
  std::thread grower([&] {
    EXPECT_TRUE(t.pty.WaitFor("this one is 60x20."));
    t.pty.Resize(25, 80);
    pthread_kill(self, SIGWINCH);
  });
  t.IdleFor(50ms);
  grower.join();
  t.IdleFor(20ms);
  EXPECT_TRUE(t.pty.WaitFor("Kept state"));
  // Every cell again, whatever ncurses did to the screen on the resize.
  emulator.Catch(t);
  ExpectShown(t, emulator, "after growing");
}

// --- Keys ---------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> codes;
};

std::vector<KeyCase> KeyCases() {
  return {
      {"Up CSI", "\x1b[A", {0x4800}},
      {"Up SS3", "\x1bOA", {0x4800}},
      {"Down", "\x1b[B", {0x5000}},
      {"Left", "\x1bOD", {0x4B00}},
      {"Right", "\x1b[C", {0x4D00}},
      {"Home CSI H", "\x1b[H", {0x4700}},
      {"Home SS3", "\x1bOH", {0x4700}},
      {"Home 1~", "\x1b[1~", {0x4700}},
      {"End CSI F", "\x1b[F", {0x4F00}},
      {"End SS3", "\x1bOF", {0x4F00}},
      {"End 4~", "\x1b[4~", {0x4F00}},
      {"Delete", "\x1b[3~", {0x5300}},
      {"Insert", "\x1b[2~", {kBiosInsert}},
      {"Ctrl-End", "\x1b[1;5F", {0x7500}},
      {"F1 SS3", "\x1bOP", {0x3B00}},
      {"F1 11~", "\x1b[11~", {0x3B00}},
      {"Backspace DEL", "\x7f", {0x0E08}},
      {"Backspace ^H", "\x08", {0x0E08}},
      {"Enter", "\r", {0x1C0D}},
      {"Tab", "\t", {0x0F09}},
      {"Ctrl-U", "\x15", {0x1615}},
      {"Ctrl-C", "\x03", {0x2E03}},
      {"Ctrl-S", "\x13", {0x1F13}},
      {"Ctrl-Z", "\x1a", {0x2C1A}},
      {"Esc", "\x1b", {0x011B}},
      {"Alt-x", "\x1bx", {0x2D00}},
      {"Alt-X", "\x1bX", {0x2D00}},
      {"Alt-r", "\x1br", {0x1300}},
      {"Alt-b",
       "\x1b"
       "b",
       {0x3000}},
      {"e acute", "\xc3\xa9", {130}},
      {"euro sign", "\xe2\x82\xac", {}},
      {"F5", "\x1b[15~", {0x3F00}},
      {"F2 SS3", "\x1bOQ", {0x3C00}},
      {"F2 12~", "\x1b[12~", {0x3C00}},
      {"F10", "\x1b[21~", {0x4400}},
      {"F12", "\x1b[24~", {}},
      {"Ctrl-R", "\x12", {0x1312}},
      {"Ctrl-G", "\x07", {0x2207}},
      {"Ctrl-Up", "\x1b[1;5A", {}},
      {"broken", "\x1b[9", {}},
      {"SGR mouse report", "\x1b[<0;5;5M", {}},
  };
}

void CheckKeys(const std::string& term) {
  Terminal t(term);
  t.host->Present(*t.machine);
  for (const KeyCase& c : KeyCases()) {
    uint8_t flags = t.machine->keyboard().ShiftFlags();
    t.pty.Type(c.bytes);
    t.IdleFor(60ms);
    // A sentinel after the wait: nothing stray came before it, and the
    // decoder is back in step.
    t.pty.Type("z");
    std::vector<uint16_t> expected = c.codes;
    expected.push_back('z');
    EXPECT_EQ(t.Keys(expected.size()), expected) << term << ": " << c.name;
    bool insert = !c.codes.empty() && c.codes[0] == kBiosInsert;
    EXPECT_EQ(t.machine->keyboard().ShiftFlags() ^ flags, insert ? 0x80 : 0) << term << ": " << c.name;
  }
}

TEST(TerminalKeys, XtermAndVte) { CheckKeys("xterm-256color"); }
TEST(TerminalKeys, Tmux) { CheckKeys("tmux-256color"); }
TEST(TerminalKeys, Screen) { CheckKeys("screen"); }

TEST(TerminalKeys, APasteLargerThanTheBiosBufferArrivesWholeAndInOrder) {
  Terminal t;
  std::string text;
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
  std::thread typist([&] { t.pty.Type(text); });
  std::vector<uint16_t> keys;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (keys.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
    t.host->Idle(*t.machine, 10ms);
    for (uint16_t code : quill_test::TakeKeys(*t.machine)) keys.push_back(code);
  }
  typist.join();
  ASSERT_EQ(keys.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(keys[i], static_cast<uint8_t>(text[i])) << i;
}

// --- The mouse ----------------------------------------------------------------

struct MouseState {
  int x, y;
  uint16_t buttons;
  bool operator==(const MouseState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MouseState& m) {
  return os << "(" << m.x << "," << m.y << " buttons " << m.buttons << ")";
}

MouseState After(Terminal& t, const std::string& bytes) {
  t.pty.Type(bytes);
  t.IdleFor(40ms);
  return {t.machine->mouse().x(), t.machine->mouse().y(), t.machine->mouse().buttons()};
}

TEST(TerminalMouse, AnyMotionTrackingIsOnWhileTheProgramRuns) {
  Terminal t;
  EXPECT_TRUE(t.host->mouse_available());
  EXPECT_NE(t.pty.Take().find("\x1b[?1003h"), std::string::npos);
  t.host->Finish(*t.machine);
  EXPECT_NE(t.pty.Take().find("\x1b[?1003l"), std::string::npos);
}

TEST(TerminalMouse, SgrReportsGiveThePlaceAndButtons) {
  Terminal t("xterm-256color");
  pc::Registers reset;
  t.machine->Interrupt(0x33, reset);  // text coordinates, 8 units a cell
  struct Step {
    const char* name;
    std::string bytes;
    MouseState state;
  } steps[] = {
      {"motion, no button", "\x1b[<35;11;6M", {80, 40, 0}},
      {"left pressed", "\x1b[<0;11;6M", {80, 40, 1}},
      {"dragged", "\x1b[<32;13;7M", {96, 48, 1}},
      {"released", "\x1b[<0;13;7m", {96, 48, 0}},
      {"right pressed", "\x1b[<2;1;1M", {0, 0, 2}},
      {"right released", "\x1b[<2;1;1m", {0, 0, 0}},
      {"motion coalesced", "\x1b[<35;2;2M\x1b[<35;3;3M\x1b[<35;80;25M", {632, 192, 0}},
  };
  for (const Step& s : steps) EXPECT_EQ(After(t, s.bytes), s.state) << s.name;
}

TEST(TerminalMouse, TheProgramsOwnPlacementStandsUntilTheMouseMoves) {
  Terminal t("xterm-256color");
  pc::Registers r;
  t.machine->Interrupt(0x33, r);  // reset: the pointer in the middle
  r = {};
  r.ax = 4, r.cx = 100, r.dx = 64;
  t.machine->Interrupt(0x33, r);
  t.IdleFor(30ms);
  EXPECT_EQ(t.machine->mouse().x(), 100);
  EXPECT_EQ(t.machine->mouse().y(), 64);
  EXPECT_EQ(After(t, "\x1b[<35;1;1M"), (MouseState{0, 0, 0}));
}

TEST(TerminalMouse, AFastClickIsSeenDownOnceThenUp) {
  Terminal t("xterm-256color");
  pc::Registers reset;
  t.machine->Interrupt(0x33, reset);
  t.pty.Type("\x1b[<0;5;15M\x1b[<0;5;15m");
  std::vector<uint16_t> seen;
  auto deadline = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < deadline) {
    t.host->Idle(*t.machine, 10ms);
    if (seen.empty() || seen.back() != t.machine->mouse().buttons()) seen.push_back(t.machine->mouse().buttons());
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(t.machine->mouse().y(), 14 * 8);
}

TEST(TerminalMouse, X10ReportsUnderTmux) {
  Terminal t("tmux-256color");
  pc::Registers reset;
  t.machine->Interrupt(0x33, reset);
  EXPECT_EQ(After(t, "\x1b[M +%"), (MouseState{80, 32, 1}));  // left at column 11, row 5
  EXPECT_EQ(After(t, "\x1b[M#+%"), (MouseState{80, 32, 0}));
}

// --- Signals ------------------------------------------------------------------

// Runs the host in a child process on the pseudo-terminal (the helper
// program's action "crash" or "terminate" with sig). Gives the wait status
// and the output; a child that has not ended after 10 s is killed and fails
// the test.
std::pair<int, std::string> RunHostChild(PtyPair& pty, const char* action, int sig) {
  pid_t child =
      quill_test::SpawnOnTerminal({TERMINAL_HOST_CHILD, action, std::to_string(sig)}, pty.slave(), pty.master());
  quill_test::ChildEnd end = quill_test::WaitForChild(child, 10s);
  EXPECT_FALSE(end.timed_out) << "the host's child process (" << action << " " << sig
                              << ") did not end within 10 s and was killed";
  return {end.status, pty.Take()};
}

// A resize that leaves the terminal too small brings the notice of the new
// size, and the notice still answers the keys that end the run.
TEST(TerminalScreen, TheNoticeAnswersAfterAResizeThatLeavesItTooSmall) {
  PtyPair pty(20, 70);
  pid_t child = quill_test::SpawnOnTerminal({TERMINAL_HOST_CHILD, "wait"}, pty.slave(), pty.master());
  EXPECT_TRUE(pty.WaitFor("this one is 70x20."));
  pty.Resize(20, 60);
  kill(child, SIGWINCH);
  EXPECT_TRUE(pty.WaitFor("this one is 60x20."));
  pty.Type("\x03");  // Ctrl-C
  quill_test::ChildEnd end = quill_test::WaitForChild(child, 10s);
  EXPECT_FALSE(end.timed_out) << "Ctrl-C at the notice did not end the run within 10 s";
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << quill_test::DescribeStatus(end.status);
}

void ExpectRestored(const std::string& tail, PtyPair& pty, int sig, bool cursor_was_hidden = true) {
  std::vector<const char*> parts = {"\x1b[?1006l", "\x1b[?1003l",      "\x1b[?1002l", "\x1b[?1000l",
                                    "\x1b[2 q",    "\x1b[?1036;1039r", "\x1b[?1049l"};
  if (cursor_was_hidden) parts.push_back("\x1b[?25h");
  for (const char* part : parts) EXPECT_NE(tail.find(part), std::string::npos) << sig << " " << part + 1;
  termios modes{};
  tcgetattr(pty.slave(), &modes);
  EXPECT_NE(modes.c_lflag & ICANON, 0u) << sig;
}

TEST(TerminalSignals, ACrashRestoresTheTerminalInTheHandler) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    PtyPair pty;
    auto [status, out] = RunHostChild(pty, "crash", sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << ": " << quill_test::DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    size_t restore = out.rfind('\x18');
    ASSERT_NE(restore, std::string::npos) << sig;
    ExpectRestored(out.substr(restore), pty, sig);
  }
}

// A termination signal reaches the program through the host's next wait, so
// that it can put its files back; the process then ends by that signal.
TEST(TerminalSignals, ATerminationSignalEndsTheNextWait) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGXCPU}) {
    PtyPair pty;
    auto [status, out] = RunHostChild(pty, "terminate", sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << ": " << quill_test::DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(WCOREDUMP(status)) << sig;  // the end was orderly: no core in the user's directory
    size_t restore = out.rfind("\x1b[?1006l");
    ASSERT_NE(restore, std::string::npos) << sig;
    ExpectRestored(out.substr(restore), pty, sig, /*cursor_was_hidden=*/false);
  }
}

}  // namespace
}  // namespace terminal
