/*
 * Tests a mouse pointer drawn in text mode by borrowing character codes: the cells under the arrow
 * get codes from 207 up, whose glyphs are the covered characters with the arrow laid over them. A
 * rig fills the font and the text buffer with known patterns before the pointer is initialised,
 * then moves the mouse and lets the pointer update. The expected glyphs are worked out pixel by
 * pixel from a picture, apart from the mask arithmetic under test. Restoring and shutting down are
 * checked by comparing text and font with the state before.
 */
#include "mouse/graphic_pointer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dos/runtime_services.h"
#include "mouse/mouse_driver_access.h"
#include "support/synthetic_font.h"
#include "support/test_host.h"

namespace {

using mouse::DriverAccess;
using mouse::GraphicPointer;
using mouse::GraphicPointerState;
using quill_test::SyntheticGlyphByte;
using quill_test::TestMachine;

using Picture = std::array<std::string, 16>;

// The arrow as it should look, hot spot at the top left: '#' set, 'o' cleared,
// '.' the character beneath.
const Picture kArrow = {
    "oo..............", "o#o.............", "o##o............", "o###o...........",
    "o####o..........", "o#####o.........", "o######o........", "o#######o.......",
    "o#######o.......", "o#####o.........", "o#oo##o.........", "oooo##o.........",
    "....o##o........", "....o##o........", "................", "................",
};

// The whole 32 KB window, not just the 4000 bytes of an 80 by 25 screen, so a write past the last
// row is noticed too.
constexpr int kTextBytes = 0x8000;
// The box takes at most six codes, 207..212. The fill stops at 199, so a borrowed code always
// differs from the character it replaces.
constexpr int kBase = 207;

// Codes 10..199 everywhere in the text buffer, neighbours and rows apart all different.
uint8_t FillCode(int offset) { return static_cast<uint8_t>(10 + (offset / 2 * 7) % 190); }
constexpr uint8_t kFillAttr = 0x1E;

pc::MachineConfig PointerConfig(uint8_t char_height, bool driver) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.vga_bios = true;
  config.mouse_driver = driver;
  config.char_height = char_height;
  return config;
}

// Members are built in the order they stand: the machine first, then the objects that hold
// references to it. The constructor's body prepares memory only and leaves PointerInit to the
// test, so that a test can take its "before" picture first.
struct Rig {
  TestMachine t;
  pc::Machine& m = t.machine();
  dos::RuntimeServices runtime{m};
  DriverAccess driver{m};
  GraphicPointer pointer{m, driver, runtime};
  GraphicPointerState& state = pointer.state();

  explicit Rig(uint8_t char_height = 16, int rows = 25, bool with_driver = true)
      : t(PointerConfig(char_height, with_driver)) {
    // The BIOS keeps the number of rows less one here: 24 for 25 rows, 49 for 50.
    m.Poke(0x40, 0x84, static_cast<uint8_t>(rows - 1));
    state.PointerBaseCode = kBase;
    quill_test::WriteSyntheticFont(m);
    for (int offset = 0; offset < kTextBytes; offset += 2) {
      m.Poke(0xB800, offset, FillCode(offset));
      m.Poke(0xB800, offset + 1, kFillAttr);
    }
  }

  std::vector<uint8_t> Text() const {
    std::vector<uint8_t> bytes(kTextBytes);
    for (int i = 0; i < kTextBytes; ++i) bytes[i] = m.Peek(0xB800, i);
    return bytes;
  }
  // Row and column count from 1: row 3, column 2 is offset (2 * 80 + 1) * 2 = 322.
  uint8_t Code(int row, int column) const { return m.Peek(0xB800, ((row - 1) * 80 + column - 1) * 2); }
  // A glyph takes 32 bytes in the font plane whatever the character height; lines from the height
  // up to 31 are not displayed.
  uint8_t Glyph(int code, int line) const { return m.vga().font_plane()[code * 32 + line]; }

  // With draw false the position is only read and converted to a cell.
  mouse::PointerReading Draw(int x, int y, bool draw = true) {
    m.MovePointer(x, y);
    return pointer.PointerUpdate(draw);
  }
};

// The glyph byte that box scan line `line` should show in box column k, worked
// out pixel by pixel from the picture.
uint8_t ExpectedByte(const Picture& shape, int source, int line, int k, int h, int x, int y) {
  // How far the shape sits inside its first cell: at x 13, y 37 and height 16 it starts 5 pixels
  // in and 5 lines down.
  const int s = x & 7, d = y % h;
  const int shape_line = line - d;
  uint8_t result = SyntheticGlyphByte(source, line % h);
  for (int bit = 0; bit < 8; ++bit) {
    // Bit 7 is the leftmost pixel of a glyph byte.
    const int pixel = k * 8 + (7 - bit);
    const int shape_column = pixel - s;
    // No upper test on the column is needed: pixel is at most 15 and the shift is not negative.
    // Shape columns pushed beyond pixel 15 fall outside the box and are not drawn.
    if (shape_line < 0 || shape_line > 15 || shape_column < 0) continue;
    const char p = shape[shape_line][shape_column];
    if (p == '#') result |= 1 << bit;
    if (p == 'o') result &= ~(1 << bit);
  }
  return result;
}

// Checks the borrowed glyphs against the picture laid over the characters
// that the fill put under the box, and that bytes h..31 stayed as they were.
void ExpectComposed(const Rig& rig, const Picture& shape, int x, int y) {
  const auto& g = rig.state.geometry;
  const int h = g.CellHeight;
  const int address = (y / h) * g.RowBytes + (x / 8) * 2;
  for (int line = 0; line <= g.LastScanLine; ++line) {
    const int r = line / h;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("scan line " + std::to_string(line) + " column " + std::to_string(k));
      // Taken from the fill formula, not from the screen, where the borrowed codes now stand. This
      // holds only while the text under the box is still the original fill.
      const int source = FillCode(address + r * g.RowBytes + k * 2);
      // Codes run left to right, then down: 207 and 208 on the first row, 209 and 210 on the
      // second, 211 and 212 on a third.
      EXPECT_EQ(rig.Glyph(kBase + 2 * r + k, line % h), ExpectedByte(shape, source, line, k, h, x, y));
    }
  }
  for (int code = kBase; code < kBase + 6; ++code) {
    for (int line = h; line < 32; ++line) EXPECT_EQ(rig.Glyph(code, line), SyntheticGlyphByte(code, line));
  }
}

// Offsets of the text buffer whose bytes differ.
std::vector<int> Changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<int> offsets;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) offsets.push_back(static_cast<int>(i));
  }
  return offsets;
}

// Compares all 8192 bytes, so damage to glyphs outside the borrowed six shows as well.
bool FontIsSynthetic(pc::Machine& m) {
  for (int code = 0; code < 256; ++code) {
    for (int line = 0; line < 32; ++line) {
      if (m.vga().font_plane()[code * 32 + line] != SyntheticGlyphByte(code, line)) return false;
    }
  }
  return true;
}

// OR and AND masks of a picture, with nothing showing outside its 16 columns.
std::pair<std::array<uint32_t, 16>, std::array<uint32_t, 16>> MasksOf(const Picture& shape) {
  std::array<uint32_t, 16> or_masks{}, and_masks{};
  for (int k = 0; k < 16; ++k) {
    or_masks[k] = 0;
    // The ones above bit 23 matter when the mask is shifted right: they move in on the left and
    // keep the pixels before the shape from being cleared.
    and_masks[k] = 0xFFFFFFFF;
    for (int column = 0; column < 16; ++column) {
      // Column 0 is bit 23 and column 15 is bit 8, which leaves eight bits below for a right shift
      // of up to 7. The arrow's first line, "oo", gives the AND mask 0xFF3FFFFF.
      const uint32_t bit = 1u << (23 - column);
      if (shape[k][column] == '#') or_masks[k] |= bit;
      // A '#' pixel is cleared here as well and then set by the OR mask.
      if (shape[k][column] != '.') and_masks[k] &= ~bit;
    }
  }
  return {or_masks, and_masks};
}

TEST(GraphicPointer, ShapeTableIsTheArrow) {
  auto [or_masks, and_masks] = MasksOf(kArrow);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(mouse::ShapeTable[k].or_mask, or_masks[k]) << "scan line " << k;
    EXPECT_EQ(mouse::ShapeTable[k].and_mask, and_masks[k]) << "scan line " << k;
  }
}

TEST(GraphicPointer, ShiftMaskBytesSplitsTheShiftedValue) {
  struct Case {
    uint16_t high, low;
    int shift;
    uint8_t bits0, bits8, bits16;
  };
  // The two words form one 32-bit value, shifted right and split into its low three bytes.
  // 0xFF3FFFFF by 5 is 0x07F9FFFF, giving FF, FF and F9. In the last case 0x80000001 by 1 loses
  // its low bit, and its top bit lands at bit 30, above the three bytes.
  const Case cases[] = {
      {0xFF3F, 0xFFFF, 0, 0xFF, 0xFF, 0x3F},
      {0xFF3F, 0xFFFF, 5, 0xFF, 0xFF, 0xF9},
      {0x007F, 0x0000, 7, 0x00, 0xFE, 0x00},
      {0x8000, 0x0001, 1, 0x00, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    // None of the expected bytes is 1, so an output that is left unwritten fails.
    uint8_t b0 = 1, b8 = 1, b16 = 1;
    GraphicPointer::ShiftMaskBytes(c.high, c.low, c.shift, b0, b8, b16);
    EXPECT_EQ(b0, c.bits0);
    EXPECT_EQ(b8, c.bits8);
    EXPECT_EQ(b16, c.bits16);
  }
}

TEST(GraphicPointer, InitSetsThePixelRangeAndCentresThePointer) {
  Rig rig;
  const auto font_before = rig.m.vga().font_plane();
  const auto text_before = rig.Text();
  EXPECT_TRUE(rig.pointer.PointerInit());
  EXPECT_EQ(rig.m.Peek(0x40, 0x49), 3);  // the real mode byte is back
  auto& driver = rig.m.mouse();
  EXPECT_TRUE(driver.pixel_mode());
  EXPECT_FALSE(driver.pointer_shown());
  // 80 columns of 8 pixels and 25 rows of 16 lines, less one as counting starts at 0.
  EXPECT_EQ(driver.x_max(), 639);
  EXPECT_EQ(driver.y_max(), 399);
  EXPECT_EQ(driver.x(), 320);
  EXPECT_EQ(driver.y(), 200);
  EXPECT_FALSE(rig.state.PointerDrawn);
  EXPECT_TRUE(rig.state.FontSaved);
  // Six codes of 32 bytes make 192, the largest box, although height 16 uses only four of the
  // codes.
  for (int i = 0; i < 192; ++i) EXPECT_EQ(rig.state.FontBackup[i], font_before[kBase * 32 + i]);
  EXPECT_EQ(rig.m.vga().font_plane(), font_before);
  EXPECT_EQ(rig.Text(), text_before);
  // The adapter is back in text mode.
  EXPECT_EQ(rig.m.vga().sequencer(2), 0x03);
  EXPECT_EQ(rig.m.vga().sequencer(4), 0x03);
  EXPECT_EQ(rig.m.vga().graphics(4), 0x01);
  EXPECT_EQ(rig.m.vga().graphics(5), 0x10);
  EXPECT_EQ(rig.m.vga().graphics(6), 0x0E);
}

TEST(GraphicPointer, InitWithoutADriverStillPreparesEverything) {
  Rig rig(14, 25, false);
  // False reports the absent driver only; the backup, masks and geometry asserted below are still
  // prepared.
  EXPECT_FALSE(rig.pointer.PointerInit());
  EXPECT_TRUE(rig.state.FontSaved);
  for (int i = 0; i < 192; ++i) EXPECT_EQ(rig.state.FontBackup[i], SyntheticGlyphByte(kBase + i / 32, i % 32));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(rig.state.AndMasks[k], mouse::ShapeTable[k].and_mask);
  EXPECT_EQ(rig.state.geometry.PixelHeight, 350);
  // Three rows of 14 lines are 42, so the last is 41.
  EXPECT_EQ(rig.state.geometry.LastScanLine, 41);
}

TEST(GraphicPointer, AtTheOriginTheArrowStartsOnLineZeroOfTheFirstCode) {
  Rig rig;
  rig.pointer.PointerInit();
  auto cell = rig.Draw(0, 0);
  EXPECT_EQ(cell.row, 1);
  EXPECT_EQ(cell.column, 1);
  EXPECT_EQ(rig.Code(1, 1), 207);
  EXPECT_EQ(rig.Code(1, 2), 208);
  EXPECT_EQ(rig.Code(2, 1), 209);
  EXPECT_EQ(rig.Code(2, 2), 210);
  // 0x3F clears the two leftmost pixels, the "oo" at the top of the arrow.
  EXPECT_EQ(rig.Glyph(207, 0), SyntheticGlyphByte(FillCode(0), 0) & 0x3F);
  ExpectComposed(rig, kArrow, 0, 0);
}

TEST(GraphicPointer, At13By37TheArrowIsShiftedAndSpansTwoRows) {
  Rig rig;
  rig.pointer.PointerInit();
  auto cell = rig.Draw(13, 37);
  EXPECT_EQ(cell.row, 3);
  EXPECT_EQ(cell.column, 2);
  EXPECT_EQ(rig.Code(3, 2), 207);
  EXPECT_EQ(rig.Code(3, 3), 208);
  EXPECT_EQ(rig.Code(4, 2), 209);
  EXPECT_EQ(rig.Code(4, 3), 210);
  const int under = FillCode((2 * 80 + 1) * 2);  // the character at row 3, column 2
  for (int line = 0; line < 5; ++line) EXPECT_EQ(rig.Glyph(207, line), SyntheticGlyphByte(under, line));
  EXPECT_EQ(rig.Glyph(207, 5), SyntheticGlyphByte(under, 5) & 0xF9);  // two cleared pixels, shifted by 5
  // Scan line 11 of the shape ("oooo##o") on line 0 of 209 and 210.
  const int under_below = FillCode((3 * 80 + 1) * 2);
  const int right_below = FillCode((3 * 80 + 2) * 2);
  // Shifted by 5, the first three 'o' pixels fall on bits 2..0 of the left byte. The fourth clears
  // bit 7 of the right byte, "##" sets bits 6 and 5, and the last 'o' clears bit 4, hence 0x0F and
  // 0x60.
  EXPECT_EQ(rig.Glyph(209, 0), SyntheticGlyphByte(under_below, 0) & 0xF8);
  EXPECT_EQ(rig.Glyph(210, 0), (SyntheticGlyphByte(right_below, 0) & 0x0F) | 0x60);
  ExpectComposed(rig, kArrow, 13, 37);
}

TEST(GraphicPointer, CellHeightsGiveTheirBoxes) {
  struct Case {
    uint8_t h;
    int rows, pixel_height, box_rows, last_scan_line, x, y;
  };
  // The box has room for the lowest start within a cell. At height 16 that is 15 + 16 = 31 lines,
  // which fit in two rows; at 14 it is 13 + 16 = 29, which need three, and at 8 it is 7 + 16 = 23,
  // also three. The second position of each height starts on a cell's last line.
  const Case cases[] = {
      {16, 25, 400, 2, 31, 13, 37},  {16, 25, 400, 2, 31, 322, 207}, {14, 25, 350, 3, 41, 13, 37},
      {14, 25, 350, 3, 41, 101, 27}, {8, 50, 400, 3, 23, 13, 37},    {8, 50, 400, 3, 23, 300, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("h " + std::to_string(c.h) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    Rig rig(c.h, c.rows);
    ASSERT_TRUE(rig.pointer.PointerInit());
    const auto& g = rig.state.geometry;
    EXPECT_EQ(g.PixelHeight, c.pixel_height);
    EXPECT_EQ(g.ExtraRows + 1, c.box_rows);
    EXPECT_EQ(g.LastScanLine, c.last_scan_line);
    EXPECT_EQ(rig.m.mouse().y_max(), c.pixel_height - 1);
    EXPECT_EQ(rig.m.mouse().y(), c.pixel_height / 2);
    auto cell = rig.Draw(c.x, c.y);
    EXPECT_EQ(cell.row, c.y / c.h + 1);
    EXPECT_EQ(cell.column, c.x / 8 + 1);
    for (int r = 0; r < c.box_rows; ++r) {
      for (int k = 0; k < 2; ++k) EXPECT_EQ(rig.Code(cell.row + r, cell.column + k), kBase + 2 * r + k);
    }
    if (c.box_rows == 2) {
      // A third row must be left alone when the box has two.
      EXPECT_NE(rig.Code(cell.row + 2, cell.column), kBase + 4);
    }
    ExpectComposed(rig, kArrow, c.x, c.y);
  }
}

TEST(GraphicPointer, BoxIsClippedAtTheLastColumnAndRow) {
  struct Case {
    const char* name;
    uint8_t h;
    int x, y;
    std::vector<std::pair<int, int>> cells;  // 1-based row, column written, in code order
  };
  const std::vector<Case> cases = {
      {"last column", 16, 636, 100, {{7, 80}, {8, 80}}},
      {"last row", 16, 100, 399, {{25, 13}, {25, 14}}},
      {"corner", 16, 639, 399, {{25, 80}}},
      {"last row, h 14", 14, 8, 349, {{25, 2}, {25, 3}}},
      {"row before last, h 14", 14, 8, 322, {{24, 2}, {24, 3}, {25, 2}, {25, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.h);
    rig.pointer.PointerInit();
    const auto before = rig.Text();
    rig.Draw(c.x, c.y);
    std::vector<int> expected;
    for (auto [row, column] : c.cells) expected.push_back(((row - 1) * 80 + column - 1) * 2);
    // The offsets are all even, so this also proves that no attribute byte changed. A box that ran
    // past column 80 would appear at the start of the next row, and one past row 25 at offset 4000
    // or beyond.
    EXPECT_EQ(Changed(before, rig.Text()), expected);
    for (size_t i = 0; i < c.cells.size(); ++i) {
      const int r = c.cells[i].first - c.cells[0].first;
      const int k = c.cells[i].second - c.cells[0].second;
      // Clipping does not renumber the codes: in the last column the second row still gets 209,
      // with 208 left out.
      EXPECT_EQ(rig.Code(c.cells[i].first, c.cells[i].second), kBase + 2 * r + k);
    }
    rig.pointer.PointerRestore();
    EXPECT_EQ(rig.Text(), before);
  }
}

TEST(GraphicPointer, SamePositionTwiceTouchesNothing) {
  Rig rig;
  rig.pointer.PointerInit();
  rig.Draw(100, 150);
  // Taken after the first draw, so any work done by the second shows as a difference.
  const uint64_t font = rig.m.vga().font_generation();
  const uint64_t video = rig.m.video_generation();
  const auto text = rig.Text();
  const int resets = rig.m.mouse().resets();
  auto cell = rig.Draw(100, 150);
  EXPECT_EQ(cell.column, 13);
  EXPECT_EQ(cell.row, 10);
  EXPECT_EQ(rig.m.vga().font_generation(), font);
  EXPECT_EQ(rig.m.video_generation(), video);
  EXPECT_EQ(rig.Text(), text);
  EXPECT_EQ(rig.m.mouse().resets(), resets);
  // A move of one pixel redraws.
  rig.Draw(101, 150);
  // x 101 is still in column 13, so the cells keep their codes; only the shift goes from 4 to 5,
  // which is why the font counter is the one to look at.
  EXPECT_GT(rig.m.vga().font_generation(), font);
}

TEST(GraphicPointer, DrawOffConvertsWithoutDrawing) {
  struct Case {
    uint8_t h;
    int x, y, column, row;
  };
  // Pixel 7, 15 is the last of the first cell and 8, 16 the first of the cell diagonally below it.
  const Case cases[] = {{16, 639, 399, 80, 25}, {16, 7, 15, 1, 1}, {16, 8, 16, 2, 2}, {14, 639, 349, 80, 25}};
  for (const Case& c : cases) {
    Rig rig(c.h);
    rig.pointer.PointerInit();
    const uint64_t font = rig.m.vga().font_generation();
    const auto text = rig.Text();
    rig.m.SetPointerButtons(3);
    auto cell = rig.Draw(c.x, c.y, false);
    EXPECT_EQ(cell.column, c.column);
    EXPECT_EQ(cell.row, c.row);
    EXPECT_TRUE(cell.left);
    EXPECT_TRUE(cell.right);
    EXPECT_FALSE(rig.state.PointerDrawn);
    EXPECT_EQ(rig.m.vga().font_generation(), font);
    EXPECT_EQ(rig.Text(), text);
  }
}

TEST(GraphicPointer, RestoreAndShutdownPutEverythingBack) {
  Rig rig;
  const auto text = rig.Text();
  rig.pointer.PointerInit();
  // No restore comes between these draws, so each one has to put back the cells of the one before
  // for the final text to match.
  for (auto [x, y] : {std::pair{0, 0}, {13, 37}, {639, 399}, {636, 100}, {320, 200}}) {
    rig.Draw(x, y);
    EXPECT_NE(rig.Text(), text);
  }
  rig.pointer.PointerRestore();
  EXPECT_FALSE(rig.state.PointerDrawn);
  EXPECT_EQ(rig.Text(), text);
  rig.pointer.PointerRestore();  // a second restore writes nothing
  EXPECT_EQ(rig.Text(), text);

  // Shutting down with the pointer still drawn makes it restore the text as well as the font.
  rig.Draw(13, 37);
  const int resets = rig.m.mouse().resets();
  rig.pointer.PointerShutdown();
  EXPECT_EQ(rig.Text(), text);
  EXPECT_TRUE(FontIsSynthetic(rig.m));
  EXPECT_FALSE(rig.state.FontSaved);
  EXPECT_EQ(rig.m.mouse().resets(), resets + 1);
  EXPECT_FALSE(rig.m.mouse().pixel_mode());
  EXPECT_EQ(rig.m.vga().graphics(6), 0x0E);
}

TEST(GraphicPointer, InitTwiceKeepsTheFirstBackupAndReloadsTheShape) {
  Rig rig;
  const auto text = rig.Text();
  rig.pointer.PointerInit();
  rig.Draw(13, 37);
  // All ones in the OR masks and zeros in the AND masks make a solid block, unlike the arrow on
  // every line.
  std::array<uint32_t, 16> ones, zeros{};
  ones.fill(0xFFFFFFFF);
  rig.pointer.PointerSetShape(ones, zeros);
  // The borrowed glyphs hold pointer pictures by now. A second backup taken here would save those
  // as the font, and the check after the shutdown would fail.
  rig.pointer.PointerInit();
  EXPECT_FALSE(rig.state.PointerDrawn);
  EXPECT_EQ(rig.Text(), text);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(rig.state.OrMasks[k], mouse::ShapeTable[k].or_mask);
    EXPECT_EQ(rig.state.AndMasks[k], mouse::ShapeTable[k].and_mask);
  }
  rig.pointer.PointerShutdown();
  EXPECT_TRUE(FontIsSynthetic(rig.m));
}

TEST(GraphicPointer, SetShapeDrawsAtOnceAndDefaultShapeBringsTheArrowBack) {
  Rig rig;
  rig.pointer.PointerInit();
  // Moves the mouse without an update, so the drawing seen below comes from setting the shape.
  rig.m.MovePointer(13, 37);
  Picture stripes;
  for (int k = 0; k < 16; ++k) {
    // Uses all 16 columns, unlike the arrow, which is at most 9 wide. At a shift of 5 its last
    // five columns are cut off at the box's edge.
    for (int column = 0; column < 16; ++column) stripes[k].push_back("#o."[(k + column) % 3]);
  }
  auto [or_masks, and_masks] = MasksOf(stripes);
  rig.pointer.PointerSetShape(or_masks, and_masks);
  EXPECT_TRUE(rig.state.PointerDrawn);
  ExpectComposed(rig, stripes, 13, 37);
  rig.pointer.PointerDefaultShape();
  ExpectComposed(rig, kArrow, 13, 37);
}

TEST(GraphicPointer, HideInRectRestoresOnlyWhenTheRectangleMeetsTheBox) {
  struct Case {
    int left, top, right, bottom;
    bool hides;
  };
  // The box covers columns 2..3 and rows 3..4.
  const Case cases[] = {
      {2, 3, 2, 3, true},    {3, 4, 80, 25, true}, {1, 1, 2, 3, true},   {4, 1, 80, 25, false},
      {1, 5, 80, 25, false}, {1, 1, 1, 25, false}, {1, 1, 80, 2, false},
  };
  // The rectangle's edges are inclusive: one shared cell is enough to hide the pointer, while a
  // rectangle starting at column 4 or row 5 just misses.
  for (const Case& c : cases) {
    Rig rig;
    rig.pointer.PointerInit();
    rig.Draw(13, 37);
    rig.pointer.PointerHideInRect(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(rig.state.PointerDrawn, !c.hides) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    EXPECT_EQ(rig.Code(3, 2) == kBase, !c.hides);
  }
}

TEST(GraphicPointer, PositionOutOfRangeRingsAndEndsWithCode3) {
  struct Case {
    int16_t x, y;
  };
  const Case cases[] = {{-1, 0}, {0, -1}, {640, 0}, {0, 400}, {-32768, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // The rig's own driver is left out, as the test supplies one that can report any position.
    Rig rig(16, 25, false);
    pc::Registers report;
    report.cx = 100;
    report.dx = 100;
    // Answers only the reset (AX 0) and the position query (AX 3). A request to limit the range is
    // ignored, so positions outside the screen reach the pointer. The report is captured by
    // reference, so later changes to it take effect.
    auto [segment, offset] = rig.m.InstallHandler([&report](pc::Registers& r) {
      if (r.ax == 0) {
        r.ax = 0xFFFF;
        r.bx = 2;
      } else if (r.ax == 3) {
        r.bx = 0;
        r.cx = report.cx;
        r.dx = report.dx;
      }
    });
    // Has to come before PointerInit, which would otherwise find no driver and return false.
    rig.m.SetVector(0x33, segment, offset);
    ASSERT_TRUE(rig.pointer.PointerInit());
    rig.pointer.PointerUpdate(true);
    ASSERT_TRUE(rig.state.PointerDrawn);

    // Travels as an unsigned word: -1 becomes 0xFFFF.
    report.cx = static_cast<uint16_t>(c.x);
    report.dx = static_cast<uint16_t>(c.y);
    rig.pointer.PointerUpdate(false);  // converting makes no range test
    EXPECT_EQ(rig.t.host.bells, 0);

    const auto text = rig.Text();
    const auto font = rig.m.vga().font_plane();
    // Stays -1 if no exit is thrown, which fails the comparison with 3.
    int code = -1;
    try {
      rig.pointer.PointerUpdate(true);
    } catch (const pc::ProgramExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(rig.t.host.bells, 1);
    // Left as it was at that moment.
    EXPECT_TRUE(rig.state.PointerDrawn);
    EXPECT_EQ(rig.Text(), text);
    EXPECT_EQ(rig.m.vga().font_plane(), font);
  }
}

}  // namespace
