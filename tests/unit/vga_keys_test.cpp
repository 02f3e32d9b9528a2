/*
 * Checks how SDL keys and modifiers turn into BIOS key codes and shift flags, and how a tone turns
 * into samples. The functions under test are called with plain values and keep nothing between the
 * calls, so no window or sound device is opened. Key cases run through one table, and the wave
 * cases count samples and edges.
 */
#include <gtest/gtest.h>

#include "host/vga/sdl_keys.h"
#include "host/vga/square_wave.h"

namespace {

TEST(SdlKeys, KeysBecomeBiosCodes) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    uint16_t mod;
    // The scan code is in the high byte and the character in the low one: Ctrl-U is 0x16 with
    // control character 0x15. Zero means that the key gives no code, as for a plain letter.
    uint16_t code;
  };
  const Case cases[] = {
      {"Up", SDLK_UP, 0, 0x4800},
      {"Down", SDLK_DOWN, 0, 0x5000},
      {"Left", SDLK_LEFT, 0, 0x4B00},
      {"Right", SDLK_RIGHT, 0, 0x4D00},
      {"Home", SDLK_HOME, 0, 0x4700},
      {"End", SDLK_END, 0, 0x4F00},
      {"Insert", SDLK_INSERT, 0, 0x5200},
      {"Delete", SDLK_DELETE, 0, 0x5300},
      {"F1", SDLK_F1, 0, 0x3B00},
      {"Enter", SDLK_RETURN, 0, 0x1C0D},
      {"keypad Enter", SDLK_KP_ENTER, 0, 0x1C0D},
      {"Backspace", SDLK_BACKSPACE, 0, 0x0E08},
      {"Esc", SDLK_ESCAPE, 0, 0x011B},
      {"Ctrl-End", SDLK_END, KMOD_LCTRL, 0x7500},
      {"Ctrl-U", SDLK_u, KMOD_RCTRL, 0x1615},
      {"Alt-X", SDLK_x, KMOD_LALT, 0x2D00},
      {"Alt-R with Shift", SDLK_r, KMOD_LALT | KMOD_LSHIFT, 0x1300},
      {"keypad 8 without Num Lock", SDLK_KP_8, 0, 0x4800},
      {"keypad 8 with Num Lock: text", SDLK_KP_8, KMOD_NUM, 0},
      {"a letter: text", SDLK_a, KMOD_LSHIFT, 0},
      {"Alt-1: no key", SDLK_1, KMOD_LALT, 0},
      {"a modifier alone", SDLK_LSHIFT, KMOD_LSHIFT, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vga::KeyFromSdl(c.key, c.mod), c.code) << c.name;
}

TEST(SdlKeys, ModifiersBecomeShiftFlags) {
  EXPECT_EQ(vga::ShiftFlagsFromSdl(0), 0);
  EXPECT_EQ(vga::ShiftFlagsFromSdl(KMOD_RSHIFT), 0x01);
  EXPECT_EQ(vga::ShiftFlagsFromSdl(KMOD_LSHIFT | KMOD_LCTRL), 0x06);
  // One bit per flag: 0x08 for Alt, 0x40 for Caps Lock and 0x20 for Num Lock add up to 0x68.
  EXPECT_EQ(vga::ShiftFlagsFromSdl(KMOD_RALT | KMOD_CAPS | KMOD_NUM), 0x68);
  EXPECT_TRUE(vga::IsFullScreenToggle(SDLK_RETURN, KMOD_LALT));
  EXPECT_FALSE(vga::IsFullScreenToggle(SDLK_RETURN, 0));
  EXPECT_FALSE(vga::IsFullScreenToggle(SDLK_x, KMOD_LALT));
}

TEST(SquareWave, HalfPeriodsOfTheFrequencyForTheToneLength) {
  // 900 Hz for a tenth of a clock tick, the field's tone.
  std::vector<int16_t> s = vga::SquareWave(900, 0.1 / 18.2, 44100, 1000);
  // 44100 * 0.1 / 18.2 is 242.3, which leaves 242 whole samples.
  EXPECT_EQ(s.size(), 242u);
  int changes = 0;
  for (size_t i = 1; i < s.size(); ++i) changes += s[i] != s[i - 1];
  // 5.49 ms of 900 Hz: 4.9 periods, 9 or 10 edges.
  EXPECT_GE(changes, 9);
  EXPECT_LE(changes, 10);
  EXPECT_EQ(s[0], 1000);
  for (int16_t v : s) ASSERT_TRUE(v == 1000 || v == -1000);
  // 1 kHz at 8 kHz: four high, four low.
  std::vector<int16_t> k = vga::SquareWave(1000, 0.001, 8000, 5);
  EXPECT_EQ(k, (std::vector<int16_t>{5, 5, 5, 5, -5, -5, -5, -5}));
  // Frequency zero gives silence of the full length, eight zeros, whereas a length of zero gives
  // no samples.
  EXPECT_EQ(vga::SquareWave(0, 0.001, 8000, 5), std::vector<int16_t>(8, 0));
  EXPECT_TRUE(vga::SquareWave(440, 0, 8000, 5).empty());
}

}  // namespace
