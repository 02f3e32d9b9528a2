/*
 * Draws text screens into a pixel buffer and compares the dots with what the cells, the font and
 * the palette call for. A test edits a Screen, passes its frame to a renderer, and then checks
 * single cells and the area that the draw reports. The renderer remembers what it drew last, so
 * the order of the draws matters: a test of a partial redraw needs a full draw before it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/vga/text_renderer.h"
#include "pc/vga_palette.h"
#include "support/synthetic_font.h"

namespace {

using vga::kCellLines;
using vga::kDotsPerCell;
using vga::kWidth;

// A frame over cells and a font of its own.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(pc::kScreenCells * 2);
  std::vector<uint8_t> font = std::vector<uint8_t>(256 * 32);
  // Hidden by default, so that it does not disturb the dots of cell 0, 0 in tests about other
  // things.
  pc::Machine::Cursor cursor{0, 0, false, 6, 7};

  Screen() {
    for (int i = 0; i < pc::kScreenCells; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = 0x07;
    }
    for (int c = 0; c < 256; ++c)
      for (int l = 0; l < 32; ++l) font[c * 32 + l] = quill_test::SyntheticGlyphByte(c, l);
  }
  void Put(int row, int column, uint8_t character, uint8_t attribute) {
    cells[2 * (row * 80 + column)] = character;
    cells[2 * (row * 80 + column) + 1] = attribute;
  }
  // The frame points into this object's vectors and copies nothing from them. The Screen must
  // outlive it, and later edits show through it.
  pc::Frame frame() const {
    pc::Frame f;
    f.cells = cells.data();
    f.cursor = cursor;
    f.font = font.data();
    return f;
  }
};

uint32_t Colour(int pc_colour) { return 0xFF000000u | pc::kVgaPalette[pc_colour]; }

uint32_t Dot(const vga::TextRenderer& r, int row, int column, int line, int dot) {
  // The buffer is row-major over the whole screen: full scan lines first, then nine dots per cell
  // within a line.
  return r.pixels()[(row * kCellLines + line) * kWidth + column * kDotsPerCell + dot];
}

// Every dot of the cell as the glyph's bits in its colours; ninth: what the
// ninth column shows where the eighth is lit.
void ExpectCell(const vga::TextRenderer& r, const Screen& s, int row, int column, bool ninth_repeats) {
  uint8_t character = s.cells[2 * (row * 80 + column)], attribute = s.cells[2 * (row * 80 + column) + 1];
  // The background has three bits, since the top attribute bit is blink: 0x8A gives foreground 10
  // on background 0, not 8.
  uint32_t fg = Colour(attribute & 15), bg = Colour((attribute >> 4) & 7);
  for (int line = 0; line < kCellLines; ++line) {
    // Font entries are 32 bytes apart, though just the cell's scan lines are read. Bit 7 is the
    // leftmost dot.
    uint8_t bits = s.font[character * 32 + line];
    for (int dot = 0; dot < 8; ++dot)
      ASSERT_EQ(Dot(r, row, column, line, dot), (bits & (0x80 >> dot)) ? fg : bg) << "line " << line << " dot " << dot;
    ASSERT_EQ(Dot(r, row, column, line, 8), (ninth_repeats && (bits & 1)) ? fg : bg) << "line " << line;
  }
}

void ExpectArea(const vga::DrawnArea& area, int first_row, int last_row, int first_column, int last_column) {
  EXPECT_EQ(area.first_row, first_row);
  EXPECT_EQ(area.last_row, last_row);
  EXPECT_EQ(area.first_column, first_column);
  EXPECT_EQ(area.last_column, last_column);
}

TEST(TextRenderer, GlyphsAtTheirCellsInTheirColours) {
  Screen s;
  s.Put(0, 0, 'A', 0x1E);
  s.Put(12, 40, 'q', 0x4F);
  s.Put(24, 79, 0x03, 0x70);
  s.Put(7, 3, 0xFE, 0x8A);  // blink bit: the background stays dark on a VGA
  vga::TextRenderer r;
  vga::DrawnArea area = r.Draw(s.frame(), {}, std::nullopt);
  EXPECT_EQ(area.first_row, 0);
  EXPECT_EQ(area.last_row, 24);
  ExpectCell(r, s, 0, 0, false);
  ExpectCell(r, s, 12, 40, false);
  ExpectCell(r, s, 24, 79, false);
  ExpectCell(r, s, 7, 3, false);
  ExpectCell(r, s, 5, 5, false);
}

TEST(TextRenderer, LineGraphicsRepeatTheirEighthColumnIntoTheNinth) {
  struct Case {
    uint8_t code;
    bool repeats;
  };
  // C0h..DFh, the borrowed codes of the arrow among them; the other box
  // characters (B3h..BFh) and the rest do not.
  const Case cases[] = {{0xC0, true}, {0xC4, true},  {0xCD, true},  {0xCF, true},  {0xD2, true},        {0xD4, true},
                        {0xDF, true}, {0xBF, false}, {0xB3, false}, {0xE0, false}, {0xDB - 0x9B, false}};
  Screen s;
  for (size_t i = 0; i < std::size(cases); ++i) s.Put(3, static_cast<int>(i), cases[i].code, 0x2E);
  vga::TextRenderer r;
  r.Draw(s.frame(), {}, std::nullopt);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << int(cases[i].code));
    ExpectCell(r, s, 3, static_cast<int>(i), cases[i].repeats);
  }
}

TEST(TextRenderer, BlinkHidesTheCharacterInItsOffPhase) {
  Screen s;
  s.Put(2, 2, 'B', 0x9E);
  s.Put(2, 3, 'C', 0x1E);
  vga::TextRenderer r;
  r.Draw(s.frame(), {true, true}, std::nullopt);
  EXPECT_TRUE(r.blinking());
  vga::DrawnArea area = r.Draw(s.frame(), {false, true}, std::nullopt);
  // Of the two cells the area holds the one with the blink bit, 0x9E. Its neighbour 0x1E has the
  // same colours and is left as it was.
  ExpectArea(area, 2, 2, 2, 2);
  for (int line = 0; line < kCellLines; ++line)
    for (int dot = 0; dot < kDotsPerCell; ++dot) ASSERT_EQ(Dot(r, 2, 2, line, dot), Colour(1));
  ExpectCell(r, s, 2, 3, false);
}

TEST(TextRenderer, TheCursorLightsItsScanLinesInTheCellsForeground) {
  struct Case {
    int first, last;
    bool visible;
    int lit_from, lit_to;  // lit_to < lit_from: none
  };
  const Case cases[] = {
      {6, 7, true, 6, 7}, {0, 15, true, 0, 15}, {14, 31, true, 14, 15}, {6, 7, false, 1, 0}, {9, 3, true, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << (c.visible ? "" : " hidden"));
    Screen s;
    // Glyph 0 is blanked so that a lit dot can come from the cursor alone.
    for (int l = 0; l < 32; ++l) s.font[0 * 32 + l] = 0;
    s.Put(10, 20, 0, 0x1C);
    s.cursor = {10, 20, c.visible, c.first, c.last};
    vga::TextRenderer r;
    r.Draw(s.frame(), {true, true}, std::nullopt);
    for (int line = 0; line < kCellLines; ++line) {
      bool lit = line >= c.lit_from && line <= c.lit_to;
      for (int dot = 0; dot < kDotsPerCell; ++dot)
        ASSERT_EQ(Dot(r, 10, 20, line, dot), lit ? Colour(12) : Colour(1)) << "line " << line;
    }
    // Its off phase shows the cell as it is.
    r.Draw(s.frame(), {true, false}, std::nullopt);
    for (int line = 0; line < kCellLines; ++line) ASSERT_EQ(Dot(r, 10, 20, line, 4), Colour(1));
  }
}

TEST(TextRenderer, OnlyChangedCellsAreDrawnAgain) {
  Screen s;
  vga::TextRenderer r;
  EXPECT_FALSE(r.Draw(s.frame(), {}, std::nullopt).empty());
  // Nothing has changed since the first draw, so the area is empty.
  EXPECT_TRUE(r.Draw(s.frame(), {}, std::nullopt).empty());
  s.Put(4, 9, 'x', 0x07);
  vga::DrawnArea one = r.Draw(s.frame(), {}, std::nullopt);
  ExpectArea(one, 4, 4, 9, 9);
  ExpectCell(r, s, 4, 9, false);
  // A glyph that changes redraws every cell showing it, and only those.
  s.Put(20, 70, 'x', 0x07);
  // This draw takes in the new cell, so that the area of the next one comes from the glyph change
  // alone.
  r.Draw(s.frame(), {}, std::nullopt);
  // The glyph is changed in place and the font's address stays the same, so the renderer has to
  // notice it by the contents.
  s.font['x' * 32 + 5] ^= 0xFF;
  vga::DrawnArea glyph = r.Draw(s.frame(), {}, std::nullopt);
  // The area is the rectangle around both cells, rows 4 to 20 and columns 9 to 70, and so spans
  // cells that did not change.
  ExpectArea(glyph, 4, 20, 9, 70);
  ExpectCell(r, s, 4, 9, false);
  ExpectCell(r, s, 20, 70, false);
}

TEST(TextRenderer, TheDriversTextPointerAppliesItsMasksToTheCell) {
  Screen s;
  s.Put(6, 30, 'M', 0x1E);
  vga::TextRenderer r;
  r.Draw(s.frame(), {}, vga::TextPointer{30, 6, 0x77FF, 0x7700});
  Screen shown = s;
  // The cell counts as a 16-bit word with the attribute on top, first ANDed, then XORed: 0x1E &
  // 0x77 is 0x16, and 0x16 ^ 0x77 is 0x61. The low byte, masked with 0xFF and 0x00, stays 'M'.
  shown.Put(6, 30, 'M', 0x61);
  ExpectCell(r, shown, 6, 30, false);
  // The pointer moves on: the cell is itself again.
  vga::DrawnArea area = r.Draw(s.frame(), {}, vga::TextPointer{31, 6, 0x77FF, 0x7700});
  // Both the cell left behind and the newly covered one are redrawn, hence columns 30 to 31.
  EXPECT_EQ(area.first_column, 30);
  EXPECT_EQ(area.last_column, 31);
  ExpectCell(r, s, 6, 30, false);
}

}  // namespace
