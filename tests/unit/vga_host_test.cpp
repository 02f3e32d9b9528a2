// The window host on SDL's offscreen video driver: the picture read back
// from the window, events pushed into SDL's queue as the system would.
#include "host/vga/vga_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dos/runtime_services.h"
#include "mouse/graphic_pointer.h"
#include "mouse/mouse_interface.h"
#include "pc/vga_palette.h"
#include "screen/text_screen.h"
#include "support/offscreen_window.h"
#include "support/synthetic_font.h"
#include "support/test_host.h"

namespace {

using vga::kCellLines;
using vga::kDotsPerCell;

struct Window {
  quill_test::Offscreen offscreen;
  vga::VgaHost host;
  quill_test::NullFileSystem files;
  pc::Machine m;
  dos::RuntimeServices runtime{m};
  screen::TextScreen screen{m};
  mouse::MouseInterface mouse{m, screen, runtime};

  explicit Window(bool driver_pointer = false, int scale = 1)
      : host(quill_test::WindowOptions(scale, driver_pointer)),
        m(host, files, files, files, quill_test::FittedBy(host)) {
    host.PowerOn(m);
    // Hidden cursor: the tests look at cells, not at the blink.
    pc::Registers r;
    r.ax = 0x0100;
    r.cx = 0x2000;
    m.Interrupt(0x10, r);
  }

  void Fill() {
    quill_test::WriteSyntheticFont(m);
    for (int i = 0; i < pc::kScreenCells; ++i) {
      m.Poke(0xB800, static_cast<uint16_t>(2 * i), static_cast<uint8_t>('A' + i % 26));
      m.Poke(0xB800, static_cast<uint16_t>(2 * i + 1), static_cast<uint8_t>(0x10 + i % 7 + 1));
    }
  }
  std::vector<uint32_t> Picture() {
    host.Present(m);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = host.ReadPixels(width, height);
    EXPECT_EQ(width, vga::kWidth * host.scale());
    EXPECT_EQ(height, vga::kHeight * host.scale());
    return pixels;
  }
  // Events go through the pump as the program's key poll takes them.
  void Push(SDL_Event event) {
    event.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void Poll() { host.Idle(m, std::chrono::milliseconds(50)); }
  void MoveMouse(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
    Poll();
  }
};

uint32_t Pixel(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * vga::kWidth + x]; }

// The dot (line, dot) of a cell as glyph code shows it in the cell's colours.
uint32_t Expected(pc::Machine& m, int row, int column, int code, int line, int dot) {
  uint8_t attribute = m.Peek(0xB800, static_cast<uint16_t>(2 * (row * 80 + column) + 1));
  uint8_t bits = m.vga().font_plane()[code * 32 + line];
  bool lit = dot < 8 ? (bits & (0x80 >> dot)) : (code >= 0xC0 && code <= 0xDF && (bits & 1));
  return pc::kVgaPalette[lit ? attribute & 15 : (attribute >> 4) & 7];
}

void ExpectCellShows(Window& w, const std::vector<uint32_t>& picture, int row, int column, int code) {
  for (int line = 0; line < kCellLines; ++line)
    for (int dot = 0; dot < kDotsPerCell; ++dot)
      ASSERT_EQ(Pixel(picture, column * kDotsPerCell + dot, row * kCellLines + line),
                Expected(w.m, row, column, code, line, dot))
          << "cell " << row << "," << column << " line " << line << " dot " << dot;
}

TEST(VgaWindow, ShowsTheFontsGlyphsAtTheirCells) {
  Window w;
  w.Fill();
  w.m.Poke(0xB800, 2 * (3 * 80 + 10), 0xC4);  // a line graphics code: nine dots wide
  w.m.Poke(0xB800, 2 * (3 * 80 + 11), 0xB3);  // one that is not
  std::vector<uint32_t> picture = w.Picture();
  for (auto [row, column] : {std::pair{0, 0}, {3, 10}, {3, 11}, {12, 40}, {24, 79}})
    ExpectCellShows(w, picture, row, column, w.m.Peek(0xB800, static_cast<uint16_t>(2 * (row * 80 + column))));
}

TEST(VgaWindow, MachineIsAVgaWithAMouseAndTheRomFont) {
  Window w;
  pc::Registers r;
  r.ax = 0x1A00;
  w.m.Interrupt(0x10, r);
  EXPECT_EQ(r.al(), 0x1A);
  EXPECT_EQ(w.m.Peek(0x40, 0x85), 16);
  EXPECT_NE(w.m.GetVector(0x33), (std::pair<uint16_t, uint16_t>{0, 0}));
  for (int line = 0; line < 16; ++line) EXPECT_EQ(w.m.vga().font_plane()[0xDB * 32 + line], 0xFF);
  Window driver_pointer(true);
  r.ax = 0x1A00;
  driver_pointer.m.Interrupt(0x10, r);
  EXPECT_NE(r.al(), 0x1A);
}

TEST(VgaWindow, TheArrowStandsAtTheMouseInTheCellsColours) {
  Window w;
  w.Fill();
  ASSERT_TRUE(w.mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible));
  ASSERT_TRUE(w.mouse.state().GraphicPointer);
  std::vector<uint32_t> before = w.Picture();
  // The top left dot of cell (5, 10): driver pixel (80, 80).
  w.MoveMouse(10 * kDotsPerCell, 5 * kCellLines);
  EXPECT_EQ(w.m.mouse().x(), 80);
  EXPECT_EQ(w.m.mouse().y(), 80);
  w.mouse.MouseShow();
  std::vector<uint32_t> picture = w.Picture();
  EXPECT_TRUE(w.host.system_cursor_hidden());
  // The box's cells show the borrowed codes, drawn as the arrow over the
  // characters they stand for.
  ExpectCellShows(w, picture, 5, 10, 207);
  ExpectCellShows(w, picture, 5, 11, 208);
  ExpectCellShows(w, picture, 6, 10, 209);
  ExpectCellShows(w, picture, 6, 11, 210);
  // The arrow itself: its outline in the cell's background, its inside in
  // the foreground, line by line as the shape has it; the ninth column
  // carries on the eighth, as line graphics do.
  const uint8_t attribute = w.m.Peek(0xB800, 2 * (5 * 80 + 10) + 1);
  const uint32_t fg = pc::kVgaPalette[attribute & 15], bg = pc::kVgaPalette[(attribute >> 4) & 7];
  const uint8_t original = 'A' + (5 * 80 + 10) % 26;
  for (int line = 0; line < 16; ++line) {
    const uint8_t or_bits = (mouse::ShapeTable[line].or_mask >> 16) & 0xFF;
    const uint8_t and_bits = (mouse::ShapeTable[line].and_mask >> 16) & 0xFF;
    const uint8_t shown = (quill_test::SyntheticGlyphByte(original, line) & and_bits) | or_bits;
    for (int dot = 0; dot < 9; ++dot) {
      bool lit = shown & (0x80 >> std::min(dot, 7));
      ASSERT_EQ(Pixel(picture, 90 + dot, 80 + line), lit ? fg : bg) << "line " << line << " dot " << dot;
    }
  }
  EXPECT_EQ(Pixel(picture, 91, 81), fg);  // the tip's first lit dot
  EXPECT_EQ(Pixel(picture, 90, 81), bg);  // and the outline beside it

  // Moved on, the cells it left show their own characters again.
  w.MoveMouse(40 * kDotsPerCell + 5, 15 * kCellLines + 3);
  w.mouse.MouseShow();
  std::optional<mouse::CellPosition> at = w.mouse.MousePosition();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->row, 16);
  EXPECT_EQ(at->column, 41);
  std::vector<uint32_t> after = w.Picture();
  for (int y = 80; y < 112; ++y)
    for (int x = 90; x < 108; ++x) ASSERT_EQ(Pixel(after, x, y), Pixel(before, x, y)) << x << "," << y;
  EXPECT_NE(Pixel(after, 40 * kDotsPerCell + 5, 15 * kCellLines + 3 + 4),
            Pixel(before, 40 * kDotsPerCell + 5, 15 * kCellLines + 3 + 4));
}

// The run's display page keeps the text's characters off the codes the
// arrow redefines: every glyph it changes, and every code it puts in its
// box's cells, is one of those.
TEST(VgaWindow, TheCodesTheArrowBorrowsAreTheOnesKeptFree) {
  pc::MachineConfig settings;
  settings.driver_pointer = false;
  const pc::CodeRange kept = vga::BorrowedCodes(settings);
  EXPECT_EQ(kept.last - kept.first + 1, 6);
  Window w;
  w.Fill();
  const std::vector<uint8_t> font(w.m.vga().font_plane().begin(), w.m.vga().font_plane().begin() + 256 * 32);
  ASSERT_TRUE(w.mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible));
  w.MoveMouse(30 * kDotsPerCell + 3, 8 * kCellLines + 5);
  w.mouse.MouseShow();
  w.Picture();
  int changed = 0;
  for (int code = 0; code < 256; ++code) {
    if (!std::equal(font.begin() + code * 32, font.begin() + code * 32 + 32,
                    w.m.vga().font_plane().begin() + code * 32)) {
      ++changed;
      EXPECT_TRUE(kept.contains(code)) << "glyph " << code;
    }
  }
  EXPECT_GT(changed, 0);
  int box = 0;
  for (int cell = 0; cell < pc::kScreenCells; ++cell) {
    const uint8_t code = w.m.Peek(0xB800, static_cast<uint16_t>(2 * cell));
    if (code == 'A' + cell % 26) continue;
    ++box;
    EXPECT_TRUE(kept.contains(code)) << "cell " << cell;
  }
  EXPECT_GT(box, 0);

  settings.driver_pointer = true;
  EXPECT_TRUE(vga::BorrowedCodes(settings).empty());
}

TEST(VgaWindow, AClickReachesTheProgramAsTheCellUnderThePointer) {
  Window w;
  ASSERT_TRUE(w.mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible));
  w.mouse.MouseShow();
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = 3 * kDotsPerCell + 8;  // the ninth dot of column 4
  down.button.y = 8 * kCellLines + 15;
  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  w.Push(down);
  w.Push(up);
  w.Poll();
  mouse::ButtonState buttons = w.mouse.MouseButtons();
  std::optional<mouse::CellPosition> at = w.mouse.MousePosition();
  EXPECT_TRUE(buttons.left);  // pressed and released in one read: down for one poll
  EXPECT_FALSE(buttons.right);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->row, 9);
  EXPECT_EQ(at->column, 4);
  w.Poll();
  EXPECT_FALSE(w.mouse.MouseButtons().left);
}

TEST(VgaWindow, TheDriversTextPointerWithDriverPointer) {
  Window w(true);
  w.Fill();
  ASSERT_TRUE(w.mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible));
  EXPECT_FALSE(w.mouse.state().GraphicPointer);
  w.MoveMouse(20 * kDotsPerCell + 4, 7 * kCellLines + 2);
  std::vector<uint32_t> picture = w.Picture();
  EXPECT_TRUE(w.host.system_cursor_hidden());
  const uint16_t cell = w.m.PeekWord(0xB800, 2 * (7 * 80 + 20));
  const uint16_t shown = w.m.mouse().TextPointerCell(cell);
  const uint8_t fg = (shown >> 8) & 15, bg = (shown >> 12) & 7;
  const uint8_t bits = w.m.vga().font_plane()[(shown & 0xFF) * 32 + 4];
  EXPECT_EQ(Pixel(picture, 20 * 9, 7 * 16 + 4), pc::kVgaPalette[(bits & 0x80) ? fg : bg]);
  EXPECT_EQ(Pixel(picture, 20 * 9 + 8, 7 * 16 + 4), pc::kVgaPalette[bg]);
  EXPECT_NE(fg, cell >> 8 & 15);
  w.mouse.MouseHide();
  std::vector<uint32_t> hidden = w.Picture();
  EXPECT_FALSE(w.host.system_cursor_hidden());
  ExpectCellShows(w, hidden, 7, 20, cell & 0xFF);
}

TEST(VgaWindow, KeysAndTextReachTheBiosBuffer) {
  Window w;
  auto key = [&](SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    w.Push(e);
  };
  auto text = [&](const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    w.Push(e);
  };
  key(SDLK_DOWN, 0);
  key(SDLK_x, KMOD_LALT);
  text("x");  // the system's text for Alt-X types nothing
  key(SDLK_c, 0);
  text("c");
  text("\xC3\xA9\xC2\xA3");  // é £
  key(SDLK_INSERT, 0);
  key(SDLK_u, KMOD_LCTRL);
  text("u");
  w.Poll();
  std::vector<uint16_t> codes = quill_test::TakeKeys(w.m);
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x5000, 0x2D00, 'c', 0x82, 0x9C, 0x5200, 0x1615}));
  EXPECT_EQ(w.m.keyboard().ShiftFlags() & 0x80, 0x80);
}

TEST(VgaWindow, ScaledByAWholeNumberDotsStayDotsAndTheMouseFollows) {
  Window one;
  one.Fill();
  std::vector<uint32_t> small = one.Picture();
  Window two(false, 2);
  two.Fill();
  ASSERT_EQ(two.host.scale(), 2);
  std::vector<uint32_t> big = two.Picture();
  ASSERT_EQ(big.size(), small.size() * 4);
  for (int y = 0; y < vga::kHeight; y += 7)
    for (int x = 0; x < vga::kWidth; x += 5)
      for (int d = 0; d < 4; ++d)
        ASSERT_EQ(big[static_cast<size_t>(2 * y + d / 2) * 2 * vga::kWidth + 2 * x + d % 2], Pixel(small, x, y))
            << x << "," << y;
  ASSERT_TRUE(two.mouse.MouseInit(mouse::PointerChoice::kGraphicWherePossible));
  // Both window pixels of a dot are that dot.
  two.MoveMouse(2 * (12 * kDotsPerCell + 6) + 1, 2 * (20 * kCellLines + 9) + 1);
  EXPECT_EQ(two.m.mouse().x(), 12 * 8 + 6);
  EXPECT_EQ(two.m.mouse().y(), 20 * 16 + 9);
}

TEST(VgaWindow, AltEnterFillsTheScreenWithTheAspectKept) {
  Window w;
  w.Fill();
  std::vector<uint32_t> window = w.Picture();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.keysym.mod = KMOD_LALT;
  w.Push(e);
  w.Poll();
  EXPECT_TRUE(SDL_GetWindowFlags(w.host.window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_EQ(w.m.keyboard().Count(), 0) << "Alt-Enter is the window's, not the program's";
  SDL_Rect screen;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
  w.host.Present(w.m);
  int width = 0, height = 0;
  std::vector<uint32_t> full = w.host.ReadPixels(width, height);
  EXPECT_EQ(width, screen.w);
  EXPECT_EQ(height, screen.h);
  const int scale = std::max(1, std::min(width / vga::kWidth, height / vga::kHeight));
  const int left = (width - vga::kWidth * scale) / 2, top = (height - vga::kHeight * scale) / 2;
  for (int y = 0; y < vga::kHeight; y += 3)
    for (int x = 0; x < vga::kWidth; x += 3)
      ASSERT_EQ(full[static_cast<size_t>(top + y * scale) * width + left + x * scale], Pixel(window, x, y))
          << x << "," << y;
  if (left > 0) {
    EXPECT_EQ(full[static_cast<size_t>(top) * width + left - 1], 0u);
  }
  if (top > 0) {
    EXPECT_EQ(full[static_cast<size_t>(top - 1) * width + left], 0u);
  }
  w.Push(e);
  w.Poll();
  EXPECT_FALSE(SDL_GetWindowFlags(w.host.window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST(VgaWindow, ClosingTheWindowStopsTheProgramAsAHangUp) {
  Window w;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  w.Push(quit);
  try {
    w.Poll();
    ADD_FAILURE() << "the wait went on after the window was closed";
  } catch (const pc::HostStop& stop) {
    EXPECT_EQ(stop.signal, SIGHUP);
  }
}

TEST(VgaWindow, NothingIsDrawnWhenNothingChanged) {
  Window w;
  w.Picture();
  int frames = w.host.frames_presented();
  w.Poll();
  w.host.Present(w.m);
  EXPECT_EQ(w.host.frames_presented(), frames);
  w.m.Poke(0xB800, 2 * 100, 'Z');
  w.host.Present(w.m);
  EXPECT_EQ(w.host.frames_presented(), frames + 1);
  w.host.Present(w.m);
  EXPECT_EQ(w.host.frames_presented(), frames + 1);
}

// Idle waits with the cursor blinking, counted until the given number of
// frames has been shown (each a change of the cursor's phase).
int IdleReturnsUntilFrames(Window& w, std::chrono::microseconds max_wait, int frames) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = 0x0607;
  w.m.Interrupt(0x10, r);
  w.host.Present(w.m);
  const int first = w.host.frames_presented();
  int returns = 0;
  while (w.host.frames_presented() < first + frames && returns < 200) {
    w.host.Idle(w.m, max_wait);
    ++returns;
  }
  EXPECT_EQ(w.host.frames_presented(), first + frames);
  return returns;
}

TEST(VgaWindow, AStillScreensWaitRunsOnToTheCursorsNextPhase) {
  Window w;
  // Six phases: one return each and the wait after the last frame (a wait
  // that wakes a little early adds one); waits that stopped at max_wait
  // would return twice a phase.
  EXPECT_LE(IdleReturnsUntilFrames(w, pc::kStillIdleWait, 6), 6 + 3);
}

TEST(VgaWindow, AChangingScreensShortWaitIsKept) {
  Window w;
  // The pointer scrolling the list paces itself by these waits: two
  // phases hold about twenty of them.
  EXPECT_GE(IdleReturnsUntilFrames(w, std::chrono::milliseconds(10), 2), 6);
}

TEST(VgaWindow, TheToneIsQueuedAndNoAudioDeviceIsSilence) {
  {
    Window w;
    w.host.Tone(900, 0.1 / 18.2);
    EXPECT_TRUE(w.host.audio_open());
  }
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  vga::VgaHost host(quill_test::WindowOptions());
  host.Tone(900, 0.5);
  host.ConsoleBell();
  EXPECT_FALSE(host.audio_open());
}

}  // namespace
