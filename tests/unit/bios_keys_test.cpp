/*
 * Checks the key codes that the BIOS keyboard service would hand to a program, where the high byte
 * is the scan code and the low byte the character. Named keys go through BiosKey, control and Alt
 * combinations through ControlKey and AltLetter, and the results are compared with fixed tables.
 */
#include "pc/bios_keys.h"

#include <gtest/gtest.h>

#include "pc/keyboard.h"

namespace {

using pc::PcKey;

TEST(BiosKeys, KeysGiveTheirBiosCodes) {
  struct Case {
    PcKey key;
    uint16_t code;
  };
  // Enter is 0x1C0D, scan code 1Ch with character 0Dh; the cursor keys have no character, so their
  // low byte is 0.
  const Case cases[] = {
      {PcKey::kUp, 0x4800},     {PcKey::kDown, 0x5000},    {PcKey::kLeft, 0x4B00},           {PcKey::kRight, 0x4D00},
      {PcKey::kHome, 0x4700},   {PcKey::kEnd, 0x4F00},     {PcKey::kDelete, 0x5300},         {PcKey::kF1, 0x3B00},
      {PcKey::kF10, 0x4400},    {PcKey::kEnter, 0x1C0D},   {PcKey::kBackspace, 0x0E08},      {PcKey::kTab, 0x0F09},
      {PcKey::kEscape, 0x011B}, {PcKey::kCtrlEnd, 0x7500}, {PcKey::kInsert, pc::kInsertKey},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::BiosKey(c.key), c.code) << static_cast<int>(c.key);
}

TEST(BiosKeys, ControlAndAltCombinations) {
  struct Case {
    uint16_t got, want;
  };
  // Control code 127 gives the same code as Backspace, AltLetter takes either case, and input
  // without a key gives 0.
  const Case cases[] = {
      {pc::ControlKey(21), 0x1615},  // Ctrl-U
      {pc::ControlKey(1), 0x1E01},  {pc::ControlKey(26), 0x2C1A}, {pc::ControlKey(127), 0x0E08},
      {pc::ControlKey(13), 0x1C0D}, {pc::ControlKey(28), 0x2B1C}, {pc::ControlKey(0), 0},
      {pc::AltLetter('x'), 0x2D00}, {pc::AltLetter('R'), 0x1300}, {pc::AltLetter('1'), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

}  // namespace
