/*
 * Checks how PC text attributes are shown on terminals with 256, 16, 8 or no colours.
 * ChooseColourMode picks the mode from the terminal's colours and pairs. A ColourMap made for that
 * mode then gives an attribute a colour pair and flags through Style and Pair, or an escape
 * sequence through Sgr.
 */
#include "host/terminal/colour_map.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

TEST(ColourMap, PcColoursTakeTheNearestXterm256Colours) {
  // Cube and grey ramp only: the first 16 follow the terminal's theme.
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  // PC blue is 0000AA. The nearest cube level to AAh is AFh, level 3, so the index is 16 + 3 = 19.
  // Light grey AAAAAA is closer to the grey ramp and gives 248.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(PcToXterm256(c), expected[c]) << "PC colour " << c;
}

TEST(ColourMap, NearestXterm256PrefersTheGreyRampForGreys) {
  // The ramp starts at grey 8 and rises by 10, so 128 is step 12 and 232 + 12 = 244.
  EXPECT_EQ(NearestXterm256(0x808080), 244);  // grey 128 exactly
  EXPECT_EQ(NearestXterm256(0x000000), 16);
  // The levels are 1, 2 and 3, so 16 + 36 * 1 + 6 * 2 + 3 = 67.
  EXPECT_EQ(NearestXterm256(0x5F87AF), 67);  // a cube colour exactly
}

TEST(ColourMap, AnsiColoursInPcOrder) {
  // PC colours have blue in bit 0 and red in bit 2, ANSI has them the other way round, so 1 and 4
  // change places, as do 3 and 6.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(PcToAnsi(c), expected[c]) << "PC colour " << c;
}

TEST(ColourMap, ModeFollowsTheTerminalsColoursAndPairs) {
  struct Case {
    int colours, pairs;
    ColourMode mode;
  } cases[] = {
      {256, 65536, ColourMode::kXterm256}, {256, 64, ColourMode::kAnsi8}, {16, 256, ColourMode::kAnsi16},
      {8, 64, ColourMode::kAnsi8},         {8, 32, ColourMode::kMono},    {0, 0, ColourMode::kMono},
  };
  // Many colours do not help without pairs: 256 colours with 64 pairs fall back to eight, and 8
  // with 32 to monochrome.
  for (const Case& c : cases) EXPECT_EQ(ChooseColourMode(c.colours, c.pairs), c.mode) << c.colours << "/" << c.pairs;
}

TEST(ColourMap, EveryAttributeGetsAPairWithItsColours) {
  struct Case {
    ColourMode mode;
    uint8_t attribute;
    PairColours colours;
    bool bold, blink, blank;
  } cases[] = {
      {ColourMode::kXterm256, 0x1F, {231, 19}, false, false, false},
      {ColourMode::kXterm256, 0xAE, {227, 34}, false, true, false},  // blink bit, not a bright background
      {ColourMode::kAnsi16, 0x1E, {11, 4}, false, false, false},
      {ColourMode::kAnsi16, 0x47, {7, 1}, false, false, false},
      {ColourMode::kAnsi8, 0x1E, {3, 4}, true, false, false},  // yellow: brown and bold
      {ColourMode::kAnsi8, 0x08, {0, 0}, true, false, false},  // dark grey shadow
      {ColourMode::kAnsi8, 0x6E, {3, 3}, true, false, false},
      {ColourMode::kAnsi8, 0x5D, {7, 5}, true, false, false},  // the one combination without a pair
      {ColourMode::kAnsi8, 0x55, {0, 5}, false, false, true},
  };
  for (const Case& c : cases) {
    ColourMap map(c.mode);
    const CellStyle& s = map.Style(c.attribute);
    // Pair numbers start at 1, as pair 0 is the terminal's default in curses.
    ASSERT_GE(s.pair, 1);
    ASSERT_LE(s.pair, map.pair_count());
    PairColours p = map.Pair(s.pair);
    EXPECT_EQ(p.foreground, c.colours.foreground) << std::hex << int(c.attribute);
    EXPECT_EQ(p.background, c.colours.background) << std::hex << int(c.attribute);
    EXPECT_EQ(s.bold, c.bold) << std::hex << int(c.attribute);
    EXPECT_EQ(s.blink, c.blink) << std::hex << int(c.attribute);
    EXPECT_EQ(s.blank, c.blank) << std::hex << int(c.attribute);
  }
}

TEST(ColourMap, EightColourPairsAreDistinctAndFitSixtyFour) {
  ColourMap map(ColourMode::kAnsi8);
  // Eight by eight colours are 64 combinations, but only pairs 1 to 63 can be set. The one left
  // out is 5 on 5: 0x5D uses 7 on 5 instead, and 0x55 is drawn blank.
  EXPECT_EQ(map.pair_count(), 63);
  bool seen[8][8] = {};
  for (int i = 1; i <= map.pair_count(); ++i) {
    PairColours p = map.Pair(i);
    EXPECT_FALSE(seen[p.foreground][p.background]) << "pair " << i;
    seen[p.foreground][p.background] = true;
  }
}

TEST(ColourMap, MonochromeUsesReverseAndBold) {
  ColourMap map(ColourMode::kMono);
  EXPECT_TRUE(map.Style(0x70).reverse);
  EXPECT_FALSE(map.Style(0x07).reverse);
  // The bright bit of the text colour becomes bold, as there is no colour to carry it.
  EXPECT_TRUE(map.Style(0x0F).bold);
  EXPECT_TRUE(map.Style(0x00).blank);
}

TEST(ColourMap, SgrSetsEveryPartFromAReset) {
  // The leading 0 resets the terminal, so the result does not depend on the attribute sent before.
  EXPECT_EQ(ColourMap(ColourMode::kXterm256).Sgr(0x1F), "\x1b[0;38;5;231;48;5;19m");
  EXPECT_EQ(ColourMap(ColourMode::kAnsi16).Sgr(0x1E), "\x1b[0;93;44m");
  EXPECT_EQ(ColourMap(ColourMode::kAnsi8).Sgr(0x8E), "\x1b[0;1;33;40;5m");
  EXPECT_EQ(ColourMap(ColourMode::kMono).Sgr(0x70), "\x1b[0;7m");
}

}  // namespace
}  // namespace terminal
