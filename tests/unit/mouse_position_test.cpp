/*
 * Checks how a dot of the displayed picture or a text cell becomes a mouse pixel, with cells eight
 * pixels wide and as high as the BIOS data says.
 */
#include "pc/mouse_position.h"

#include <gtest/gtest.h>

#include "pc/bios_data.h"
#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

TEST(MousePosition, NineDotCellsBecomeEightPixelCells) {
  struct Case {
    int x, y;
    pc::ScreenPixel expected;
  };
  // Dot 719 is dot 8 of cell 79, held to 7, so it becomes 79 * 8 + 7 = 639.
  const Case cases[] = {
      {0, 0, {0, 0}},     {7, 5, {7, 5}},   {8, 5, {7, 5}},  // the ninth dot: the cell's last pixel
      {9, 399, {8, 399}}, {17, 0, {15, 0}}, {719, 0, {639, 0}}, {711, 16, {632, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pc::DotPixel(c.x, c.y, 9), c.expected);
  }
  EXPECT_EQ(pc::DotPixel(13, 2, 8), (pc::ScreenPixel{13, 2}));
}

TEST(MousePosition, CellsFollowTheCharacterHeight) {
  TestMachine t;
  EXPECT_EQ(pc::CellPixel(t.machine(), 79, 24), (pc::ScreenPixel{632, 24 * pc::CharHeight(t.machine())}));
  for (int height : {16, 14, 8}) {
    t.machine().PokeWord(pc::kBiosDataSegment, pc::bda::kCharHeight, static_cast<uint16_t>(height));
    EXPECT_EQ(pc::CellPixel(t.machine(), 3, 2), (pc::ScreenPixel{24, 2 * height}));
  }
  // A stored height of 0 reads as 1, which keeps it usable as a divisor.
  t.machine().PokeWord(pc::kBiosDataSegment, pc::bda::kCharHeight, 0);
  EXPECT_EQ(pc::CharHeight(t.machine()), 1);
}

}  // namespace
