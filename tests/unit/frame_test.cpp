/*
 * Checks that a frame captures what the display shows and that the watch names the part that
 * differs from the frame last reported as shown. Changes go in through the machine's memory, ports
 * and video interrupt, as a program would make them. A fresh frame is then compared with the
 * recorded one, so a baseline has to be recorded before a single change can be told apart from
 * "all new".
 */
#include "pc/frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "pc/bios_data.h"
#include "support/test_host.h"

namespace {

using quill_test::TestMachine;

void VideoBios(pc::Machine& m, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  m.Interrupt(0x10, r);
}

// Writes one font byte through the A000h window as the program maps it.
void WriteFontByte(pc::Machine& m, uint16_t offset, uint8_t value) {
  // Each word holds a register index in its low byte and the value in its high byte: 0x0402 puts 4
  // in sequencer register 2, which selects plane 2, where text mode keeps its fonts.
  m.OutWord(0x3C4, 0x0402);
  m.OutWord(0x3C4, 0x0704);
  m.OutWord(0x3CE, 0x0204);
  m.OutWord(0x3CE, 0x0005);
  m.OutWord(0x3CE, 0x0406);
  m.Poke(0xA000, offset, value);
  // Back to the text layout; otherwise later writes to B800h would not reach the character cells.
  m.OutWord(0x3C4, 0x0302);
  m.OutWord(0x3C4, 0x0304);
  m.OutWord(0x3CE, 0x0004);
  m.OutWord(0x3CE, 0x1005);
  m.OutWord(0x3CE, 0x0E06);
}

TEST(FrameWatch, NothingShownYetCountsAsAllNew) {
  TestMachine t;
  pc::FrameWatch watch;
  EXPECT_EQ(watch.Changes(pc::Frame::Of(t.machine())), pc::kFrameAll);
  watch.Shown(pc::Frame::Of(t.machine()));
  EXPECT_EQ(watch.Changes(pc::Frame::Of(t.machine())), pc::kFrameSame);
  watch.Invalidate();
  EXPECT_EQ(watch.Changes(pc::Frame::Of(t.machine())), pc::kFrameAll);
}

TEST(FrameWatch, TellsWhichPartChanged) {
  struct Case {
    const char* name;
    std::function<void(pc::Machine&)> change;
    unsigned expected;
  };
  // Offset 2 * 81 is the second cell of the second row, and 207 * 32 is the first scan line of
  // code 207. The case that rewrites 0x07 relies on a new screen having that attribute.
  const Case cases[] = {
      {"a character", [](pc::Machine& m) { m.Poke(0xB800, 2 * 81, 'x'); }, pc::kFrameCells},
      {"an attribute", [](pc::Machine& m) { m.Poke(0xB800, 1, 0x1E); }, pc::kFrameCells},
      {"a cell rewritten with its own value", [](pc::Machine& m) { m.Poke(0xB800, 1, 0x07); }, pc::kFrameSame},
      {"the page start", [](pc::Machine& m) { m.PokeWord(pc::kBiosDataSegment, pc::bda::kPageStart, 4096); },
       pc::kFrameCells},
      {"the cursor's place", [](pc::Machine& m) { VideoBios(m, 0x0200, 0, 0, 0x0310); }, pc::kFrameCursor},
      {"the cursor's shape", [](pc::Machine& m) { VideoBios(m, 0x0100, 0, 0x0007, 0); }, pc::kFrameCursor},
      {"the cursor hidden", [](pc::Machine& m) { VideoBios(m, 0x0100, 0, 0x2000, 0); }, pc::kFrameCursor},
      {"a font byte", [](pc::Machine& m) { WriteFontByte(m, 207 * 32, 0xFF); }, pc::kFrameFont},
      {"a read of a cell", [](pc::Machine& m) { (void)m.Peek(0xB800, 0); }, pc::kFrameSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine and watch for each case keep one change from showing up in the next.
    TestMachine t;
    pc::FrameWatch watch;
    watch.Shown(pc::Frame::Of(t.machine()));
    c.change(t.machine());
    EXPECT_EQ(watch.Changes(pc::Frame::Of(t.machine())), c.expected);
  }
}

TEST(Frame, HoldsTheDisplayedPageCursorAndFont) {
  TestMachine t;
  pc::Machine& m = t.machine();
  m.PokeWord(pc::kBiosDataSegment, pc::bda::kPageStart, 4096);
  m.Poke(0xB800, 4096, 'Q');
  // DX 0x0A05 is row 10 in the high byte and column 5 in the low one.
  VideoBios(m, 0x0200, 0, 0, 0x0A05);
  WriteFontByte(m, 65 * 32 + 3, 0x5A);
  pc::Frame frame = pc::Frame::Of(m);
  EXPECT_EQ(frame.cells[0], 'Q');
  EXPECT_EQ(frame.cursor.row, 10);
  EXPECT_EQ(frame.cursor.column, 5);
  EXPECT_EQ(frame.font[65 * 32 + 3], 0x5A);
}

}  // namespace
