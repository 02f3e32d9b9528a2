#include "pc/mouse_driver.h"

#include <gtest/gtest.h>

namespace {

pc::Registers Call(pc::MouseDriver& driver, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  driver.Interrupt(r, 3, 16);
  return r;
}

TEST(MouseDriverTextPointer, DefaultInvertsTheColoursAndKeepsTheCharacter) {
  pc::MouseDriver driver;
  Call(driver, 0);
  EXPECT_EQ(driver.TextPointerCell(0x1E41), 0x6141);  // yellow on blue: 'A' in blue on brown
  EXPECT_EQ(driver.TextPointerCell(0x0720), 0x7020);
  EXPECT_EQ(driver.TextPointerCell(0x8F41), 0x7041);  // blink and bright are dropped
}

TEST(MouseDriverTextPointer, FunctionTenSetsTheMasksAndAResetPutsThemBack) {
  struct Case {
    uint16_t bx, cx, dx;
    uint16_t cell, shown;
  };
  const Case cases[] = {
      {0, 0x0000, 0x0F18, 0x1E41, 0x0F18},  // a fixed white arrow character
      {0, 0xFFFF, 0x0000, 0x1E41, 0x1E41},  // nothing changes
      {0, 0xFF00, 0x00DB, 0x1E41, 0x1EDB},  // a block in the cell's own colours
      {1, 6, 7, 0x1E41, 0x6141},            // a hardware pointer: the default shape
  };
  for (const Case& c : cases) {
    pc::MouseDriver driver;
    Call(driver, 0);
    Call(driver, 0x0A, c.bx, c.cx, c.dx);
    EXPECT_EQ(driver.TextPointerCell(c.cell), c.shown) << c.cx << " " << c.dx;
    Call(driver, 0);
    EXPECT_EQ(driver.TextPointerCell(0x1E41), 0x6141);
  }
}

}  // namespace
