/*
 * Runs the text screen against an emulated PC and checks the result in video memory, the BIOS
 * cursor and the count of retrace starts. Each test builds its own machine, draws through the
 * screen object, then reads cells back or compares snapshots taken before and after. Rows and
 * columns count from 1, and a cell is a character byte followed by its attribute byte. Later tests
 * cover the console calls that use the current cursor and colours, then keys, tones and centred
 * output.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios_data.h"
#include "support/test_host.h"

namespace {

using quill_test::TestMachine;
using screen::TextScreen;

pc::MachineConfig Config(bool monochrome = false, bool vga = false) {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.monochrome = monochrome;
  config.vga_bios = vga;
  return config;
}

// Ties one screen object to one machine, so state such as the cursor, BIOS data and retrace count
// starts afresh with each fixture.
struct Fixture {
  explicit Fixture(pc::MachineConfig config = Config()) : t(config), s(t.machine()) {}
  pc::Machine& m() { return t.machine(); }
  // The count runs on from the machine's start, so tests compare two readings rather than look at
  // one.
  uint64_t Starts() { return m().retrace().starts(); }
  // Row r holds the letter 'A' + r - 1 in every column, in attribute 07h.
  void FillRows() {
    // Row 1 gets 'A' and row 25 gets 'Y'. The last argument, -1, writes without waiting for the
    // retrace.
    for (int r = 1; r <= 25; ++r) s.DirectWrite(std::string(80, static_cast<char>('A' + r - 1)), r, 1, 7, 0, -1);
  }
  // Must stay declared before the screen: members are initialised in this order, and the screen's
  // constructor takes the machine from here.
  TestMachine t;
  TextScreen s;
};

// Counts the cells whose character (byte 0) or attribute (byte 1) differs, stepping over the
// pairs. Both snapshots must have the same length, since only the first one bounds the loop.
int ChangedCells(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int byte) {
  int n = 0;
  for (size_t i = byte; i < before.size(); i += 2) n += before[i] != after[i];
  return n;
}

// The low four bits of the foreground stay in place, its bit of value 16 moves to bit 7, and the
// background goes to the high half. So 28 on 0 is 12 + 80h = 8Ch, and 7 on 9 is 97h.
TEST(MakeAttr, FormulaOfForegroundAndBackground) {
  struct Case {
    int fg, bg, attr;
  };
  for (Case c : {Case{15, 0, 0x0F},
                 {11, 1, 0x1B},
                 {15, 5, 0x5F},
                 {0, 7, 0x70},
                 {28, 0, 0x8C},
                 {7, 9, 0x97},
                 {31, 15, 0xFF},
                 {16, 0, 0x80}}) {
    EXPECT_EQ(TextScreen::MakeAttr(c.fg, c.bg), c.attr) << c.fg << " on " << c.bg;
  }
}

// The last argument is 0, the mode that waits for a retrace per character, so a wait made for an
// empty text would show in the count.
TEST(DirectWrite, EmptyTextChangesNothing) {
  Fixture f;
  uint64_t generation = f.m().video_generation();
  uint64_t starts = f.Starts();
  f.s.DirectWrite("", 1, 1, 0x70, 0, 0);
  EXPECT_EQ(f.m().video_generation(), generation);
  EXPECT_EQ(f.Starts(), starts);
}

// Five characters from column 78 fill columns 78 to 80 and go on in columns 1 and 2 of the next
// row. The cells on either side keep 07h.
TEST(DirectWrite, RunsOnIntoTheNextRow) {
  Fixture f;
  f.s.DirectWrite("ABCDE", 1, 78, 0x1B, 0, -1);
  EXPECT_EQ(f.t.RowText(1, 78, 80), "ABC");
  EXPECT_EQ(f.t.RowText(2, 1, 3), "DE ");
  for (auto [r, c] : {std::pair{1, 78}, {1, 80}, {2, 1}, {2, 2}}) EXPECT_EQ(f.t.AttrAt(r, c), 0x1B);
  EXPECT_EQ(f.t.AttrAt(2, 3), 0x07);
  EXPECT_EQ(f.t.AttrAt(1, 77), 0x07);
}

TEST(DirectWrite, LeavesConsoleCursorAndColoursAlone) {
  Fixture f;
  f.s.SetCursor(7, 9);
  f.s.SetColors(14, 2);
  f.s.DirectWrite("text", 7, 9, 0x0F, 0, -1);
  f.s.DirectWrite("text", 20, 1, 0x0F, 0, 0);
  EXPECT_EQ(f.s.CursorRow(), 7);
  EXPECT_EQ(f.s.CursorColumn(), 9);
  EXPECT_EQ(f.s.foreground(), 14);
  EXPECT_EQ(f.s.background(), 2);
}

// A word read from video memory has the character in its low byte and the attribute in its high
// byte. 'N' asks for page 1 but lands at offset 2, the second cell of the only page used.
TEST(DirectWrite, MonochromeAdapterWritesAtB000AndIgnoresThePage) {
  Fixture f(Config(true));
  f.s.DirectWrite("M", 1, 1, 0x0F, 0, -1);
  f.s.DirectWrite("N", 1, 2, 0x70, 1, -1);
  EXPECT_EQ(f.m().PeekWord(pc::kMonoTextSegment, 0), 0x0F00 | 'M');
  EXPECT_EQ(f.m().PeekWord(pc::kMonoTextSegment, 2), 0x7000 | 'N');
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0), ' ');
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0x1002), ' ');
}

// Row 2, column 3 is cell 80 + 2, two bytes each, after a page of 1000h. Once the BIOS data says
// 800h and 40 columns, the same call must land at 800h + 84, so both values are read anew on each
// call.
TEST(DirectWrite, PageAndColumnsComeFromTheBiosData) {
  Fixture f;
  f.s.DirectWrite("P", 2, 3, 0x1E, 1, -1);
  EXPECT_EQ(f.m().PeekWord(pc::kColorTextSegment, 0x1000 + (80 + 2) * 2), 0x1E00 | 'P');
  EXPECT_EQ(f.t.CharAt(2, 3), ' ');  // page 0 is not touched
  f.m().PokeWord(pc::kBiosDataSegment, pc::bda::kPageSize, 0x0800);
  f.m().Poke(pc::kBiosDataSegment, pc::bda::kColumns, 40);
  f.s.DirectWrite("Q", 2, 3, 0x1E, 1, -1);
  EXPECT_EQ(f.m().PeekWord(pc::kColorTextSegment, 0x0800 + (40 + 2) * 2), 0x1E00 | 'Q');
}

// Both ends belong to the run: columns 43 to 79 are 37 cells, and column 80 keeps its attribute.
TEST(PaintRow, SetsAttributesOfTheRunOnly) {
  Fixture f;
  f.FillRows();
  auto before = f.t.Snapshot();
  f.s.PaintRow(10, 43, 79, 0x0F);
  auto after = f.t.Snapshot();
  EXPECT_EQ(ChangedCells(before, after, 0), 0);
  EXPECT_EQ(ChangedCells(before, after, 1), 37);
  EXPECT_EQ(f.t.AttrAt(10, 43), 0x0F);
  EXPECT_EQ(f.t.AttrAt(10, 79), 0x0F);
  EXPECT_EQ(f.t.AttrAt(10, 80), 0x07);
}

// PaintRow takes no page argument; the start offset in the BIOS data decides. Column 2 has its
// attribute at 1000h + 2 + 1 = 1003h.
TEST(PaintRow, UsesTheDisplayedPageStart) {
  Fixture f;
  f.m().PokeWord(pc::kBiosDataSegment, pc::bda::kPageStart, 0x1000);
  f.s.PaintRow(1, 2, 2, 0x4E);
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0x1003), 0x4E);
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0x0003), 0x07);
}

TEST(PaintBox, OneCellAndPagesOf1000h) {
  Fixture f;
  auto before = f.t.Snapshot();
  f.s.PaintBox(4, 9, 4, 9, 0x08, 0, -1);
  auto after = f.t.Snapshot();
  EXPECT_EQ(ChangedCells(before, after, 1), 1);
  EXPECT_EQ(f.t.AttrAt(4, 9), 0x08);
  // Page size in the BIOS data does not matter here.
  f.m().PokeWord(pc::kBiosDataSegment, pc::bda::kPageSize, 0x0800);
  // The corners are row, column, row, column, both inclusive. Page 1 starts at 1000h even with
  // 800h in the BIOS data, unlike in DirectWrite; the check at 800h below proves that the smaller
  // size was not used.
  f.s.PaintBox(2, 1, 3, 2, 0x5F, 1, -1);
  for (int r = 2; r <= 3; ++r)
    for (int c = 1; c <= 2; ++c)
      EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0x1000 + ((r - 1) * 80 + c - 1) * 2 + 1), 0x5F);
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 0x0800 + 80 * 2 + 1), 0x07);
  EXPECT_EQ(f.t.AttrAt(2, 1), 0x07);
}

// A waiting path starts one retrace per cell: PaintBox over rows 2 to 4 and columns 2 to 3 makes 3
// * 2 = 6. On the monochrome adapter DirectWrite still waits but the two paint calls do not. The
// non-zero delays n tested give 25 * (n + 1) starts, so 10 gives 275, while 0 gives none.
TEST(RetraceWaits, CountedForEveryWaitingPath) {
  struct Case {
    const char* what;
    bool monochrome;
    void (*run)(TextScreen&);
    uint64_t starts;
  };
  const Case cases[] = {
      {"DirectWrite fast 0", false, [](TextScreen& s) { s.DirectWrite("ABCDE", 3, 1, 7, 0, 0); }, 5},
      {"DirectWrite fast 0 mono", true, [](TextScreen& s) { s.DirectWrite("ABCDE", 3, 1, 7, 0, 0); }, 5},
      {"DirectWrite fast -1", false, [](TextScreen& s) { s.DirectWrite("ABCDE", 3, 1, 7, 0, -1); }, 0},
      {"PaintRow colour", false, [](TextScreen& s) { s.PaintRow(10, 43, 79, 15); }, 37},
      {"PaintRow mono", true, [](TextScreen& s) { s.PaintRow(10, 43, 79, 15); }, 0},
      {"PaintBox fast 0", false, [](TextScreen& s) { s.PaintBox(2, 2, 4, 3, 8, 0, 0); }, 6},
      {"PaintBox fast 0 mono", true, [](TextScreen& s) { s.PaintBox(2, 2, 4, 3, 8, 0, 0); }, 0},
      {"PaintBox fast 1", false, [](TextScreen& s) { s.PaintBox(2, 2, 4, 3, 8, 0, 1); }, 0},
      {"RetraceDelay 0", false, [](TextScreen& s) { s.RetraceDelay(0); }, 0},
      {"RetraceDelay 1", false, [](TextScreen& s) { s.RetraceDelay(1); }, 50},
      {"RetraceDelay 10", false, [](TextScreen& s) { s.RetraceDelay(10); }, 275},
      {"RetraceDelay 20", false, [](TextScreen& s) { s.RetraceDelay(20); }, 525},
      {"RetraceDelay 40", false, [](TextScreen& s) { s.RetraceDelay(40); }, 1025},
  };
  for (const Case& c : cases) {
    Fixture f(Config(c.monochrome));
    uint64_t before = f.Starts();
    c.run(f.s);
    EXPECT_EQ(f.Starts() - before, c.starts) << c.what;
  }
}

TEST(Scroll, UpByOneMovesTheListAreaAndFillsWithTheTopLeftAttribute) {
  Fixture f;
  f.FillRows();
  // Only the region's top-left cell gets 1Eh. The whole new row must then show it, which tells
  // this cell's attribute apart from the 07h elsewhere.
  f.s.PaintBox(5, 1, 5, 1, 0x1E, 0, -1);
  f.s.SetCursor(2, 2);
  f.s.ScrollUp(5, 1, 21, 80, 1);
  EXPECT_EQ(f.t.RowText(4), std::string(80, 'D'));
  // Row r now shows the letter of row r + 1, which is 'A' + r. Row 4 above the region and row 22
  // below it must keep theirs.
  for (int r = 5; r <= 20; ++r) EXPECT_EQ(f.t.RowText(r), std::string(80, static_cast<char>('A' + r))) << r;
  EXPECT_EQ(f.t.RowText(21), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(f.t.AttrAt(21, c), 0x1E);
  EXPECT_EQ(f.t.RowText(22), std::string(80, 'V'));
  // The BIOS cursor stays on the region's top-left cell.
  EXPECT_EQ(f.s.CursorRow(), 5);
  EXPECT_EQ(f.s.CursorColumn(), 1);
}

TEST(Scroll, DownByOneMovesTheListAreaAndBlanksTheTopRow) {
  Fixture f;
  f.FillRows();
  f.s.PaintBox(5, 1, 5, 1, 0x1E, 0, -1);
  f.s.ScrollDown(5, 1, 21, 80, 1);
  EXPECT_EQ(f.t.RowText(5), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(f.t.AttrAt(5, c), 0x1E);
  // Row r now shows the letter of the row above it, 'A' + r - 2, so row 6 holds 'E'.
  for (int r = 6; r <= 21; ++r) EXPECT_EQ(f.t.RowText(r), std::string(80, static_cast<char>('A' + r - 2))) << r;
  EXPECT_EQ(f.t.RowText(22), std::string(80, 'V'));
  EXPECT_EQ(f.t.RowText(4), std::string(80, 'D'));
}

// The region is 17 rows high. The count is cut to a byte and compared with that: -1 becomes 255
// and 273 becomes 17, so both blank the region, as 0 does.
TEST(Scroll, LinesNotBelowTheHeightAsBytesBlankTheRegion) {
  // Each call starts from a newly filled screen, so two snapshots differ only through the line
  // count.
  auto scrolled = [](int lines) {
    Fixture f;
    f.FillRows();
    f.s.ScrollUp(5, 1, 21, 80, lines);
    return f.t.Snapshot();
  };
  const auto blanked = scrolled(0);
  Fixture blank;
  blank.FillRows();
  // Guards the comparisons below: if a count of 0 did nothing, equal snapshots would prove
  // nothing.
  EXPECT_NE(blanked, blank.t.Snapshot());
  for (int lines : {17, 18, 255, -1, 273}) EXPECT_EQ(scrolled(lines), blanked) << lines;
  // Only the low byte counts: 257 scrolls by one line.
  EXPECT_EQ(scrolled(257), scrolled(1));
  EXPECT_NE(scrolled(1), blanked);
}

TEST(VgaBiosPresent, TrueOnlyWithTheDisplayCombinationQuery) {
  for (bool vga : {false, true}) {
    Fixture f(Config(false, vga));
    EXPECT_EQ(f.s.VgaBiosPresent(), vga);
  }
  Fixture mono(Config(true, false));
  EXPECT_FALSE(mono.s.VgaBiosPresent());
}

TEST(Console, ClearScreenBlanksInCurrentColoursAndHomesTheCursor) {
  Fixture f;
  f.FillRows();
  f.s.SetCursor(12, 30);
  f.s.SetColors(15, 1);
  f.s.ClearScreen();
  auto cells = f.t.Snapshot();
  for (size_t i = 0; i < cells.size(); i += 2) {
    // ASSERT stops at the first wrong cell instead of reporting each one on the screen. White on
    // blue, 15 on 1, is 1Fh.
    ASSERT_EQ(cells[i], ' ') << i / 2;
    ASSERT_EQ(cells[i + 1], 0x1F) << i / 2;
  }
  EXPECT_EQ(f.s.CursorRow(), 1);
  EXPECT_EQ(f.s.CursorColumn(), 1);
}

TEST(Console, SetColorsWithoutBackgroundKeepsIt) {
  Fixture f;
  f.s.SetColors(15, 5);
  f.s.SetColors(11);
  EXPECT_EQ(f.s.foreground(), 11);
  EXPECT_EQ(f.s.background(), 5);
}

// An empty field leaves that part of the cursor as it is. In order the fields are row, column,
// visibility, first line and last line of the shape.
TEST(Console, SetCursorChangesOnlyTheGivenParts) {
  Fixture f;
  f.s.SetCursor(10, 20);
  f.s.SetCursor(screen::CursorSettings{{}, 33, {}, {}, {}});
  EXPECT_EQ(f.s.CursorRow(), 10);
  EXPECT_EQ(f.s.CursorColumn(), 33);

  f.s.SetCursor(screen::CursorSettings{{}, {}, true, 0, 7});
  auto c = f.m().DisplayedCursor();
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.first_line, 0);
  EXPECT_EQ(c.last_line, 7);
  // The displayed cursor counts from 0, so row 10 and column 33 read as 9 and 32.
  EXPECT_EQ(c.row, 9);
  EXPECT_EQ(c.column, 32);

  // Hiding keeps the shape; showing brings it back.
  f.s.SetCursor(screen::CursorSettings{{}, {}, false, {}, {}});
  c = f.m().DisplayedCursor();
  EXPECT_FALSE(c.visible);
  EXPECT_EQ(c.first_line, 0);
  EXPECT_EQ(c.last_line, 7);
  f.s.SetCursor(screen::CursorSettings{{}, {}, {}, 6, {}});
  EXPECT_FALSE(f.m().DisplayedCursor().visible);
  f.s.SetCursor(screen::CursorSettings{{}, {}, true, {}, {}});
  c = f.m().DisplayedCursor();
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.first_line, 6);
  EXPECT_EQ(c.last_line, 7);
}

// Codes 18h and 19h are drawn as glyphs and take a cell each, so four characters move the cursor
// from column 5 to 9. The attribute of 27 on 1 is 80h + 10h + 0Bh = 9Bh.
TEST(Console, PrintTextWritesAtTheCursorInCurrentColours) {
  Fixture f;
  f.s.SetColors(27, 1);  // blinking light cyan on blue
  f.s.SetCursor(3, 5);
  f.s.PrintText("Hi\x18\x19", false);
  EXPECT_EQ(f.t.RowText(3, 4, 9), " Hi\x18\x19 ");
  EXPECT_EQ(f.t.AttrAt(3, 5), 0x9B);
  EXPECT_EQ(f.t.AttrAt(3, 8), 0x9B);
  EXPECT_EQ(f.t.AttrAt(3, 9), 0x07);
  EXPECT_EQ(f.s.CursorRow(), 3);
  EXPECT_EQ(f.s.CursorColumn(), 9);
  // The second argument ends the line: the cursor goes to column 1 of the next row, and does so
  // for an empty text too.
  f.s.PrintText("!", true);
  EXPECT_EQ(f.t.CharAt(3, 9), '!');
  EXPECT_EQ(f.s.CursorRow(), 4);
  EXPECT_EQ(f.s.CursorColumn(), 1);
  f.s.PrintText("", true);
  EXPECT_EQ(f.s.CursorRow(), 5);
  EXPECT_EQ(f.s.CursorColumn(), 1);
}

TEST(Console, PrintTextUsesTheMonochromeBuffer) {
  Fixture f(Config(true));
  f.s.SetColors(15, 0);
  f.s.SetCursor(2, 1);
  f.s.PrintText("m", false);
  // Row 2, column 1 lies 80 cells of two bytes into the buffer, at offset 160.
  EXPECT_EQ(f.m().PeekWord(pc::kMonoTextSegment, 160), 0x0F00 | 'm');
  EXPECT_EQ(f.m().Peek(pc::kColorTextSegment, 160), ' ');
}

// C9h must come back as 201, not as a negative char. Reading leaves the cursor where it was, so
// callers need not save it.
TEST(Console, ReadScreenCharSeesDirectWritesAndLeavesTheCursor) {
  Fixture f;
  f.s.DirectWrite("\xC9Z", 6, 79, 0x1B, 0, -1);
  f.s.SetCursor(15, 44);
  EXPECT_EQ(f.s.ReadScreenChar(6, 79), 0xC9);
  EXPECT_EQ(f.s.ReadScreenChar(6, 80), 'Z');
  EXPECT_EQ(f.s.ReadScreenChar(7, 1), ' ');
  EXPECT_EQ(f.s.CursorRow(), 15);
  EXPECT_EQ(f.s.CursorColumn(), 44);
}

// A code has the scan code in its high byte and the character in its low byte. A low byte of 0
// makes an extended key from the scan code: 4800h gives 72. E0h counts as extended only with a
// scan code beside it, so 4DE0h gives 77 but 00E0h is a character.
TEST(Console, PollKeyGivesNothingACharacterOrNulAndScanCode) {
  struct Case {
    uint16_t code;
    screen::Key key;
  };
  const Case cases[] = {
      {'a', screen::Key::Character('a')},     {0x1C0D, screen::Key::Character('\r')},
      {0x1615, screen::Key::Character(0x15)}, {0x011B, screen::Key::Character(0x1B)},
      {0x4800, screen::Key::Extended(72)},    {0x3B00, screen::Key::Extended(59)},
      {0x4DE0, screen::Key::Extended(77)},     // grey Right arrow of an enhanced keyboard
      {0x00E0, screen::Key::Character(0xE0)},  // character 224 typed as a code
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m().PressKey(c.code);
    const screen::Key key = f.s.PollKey();
    EXPECT_EQ(key, c.key) << std::hex << c.code;
    EXPECT_TRUE(f.m().keyboard().Empty());
  }
  Fixture none;
  none.t.host.Nothing();
  EXPECT_TRUE(none.s.PollKey().none());
  // A poll that finds no key passes control to the host once, so a loop of polls still lets it
  // work.
  EXPECT_EQ(none.t.host.idles, 1);
}

// A tick is 1/18.2 s, or 54945 microseconds, and a tenth of it rounds to 5495. That takes the
// empty wait, five slices of 1000 and one of 495: 7 waits. The rate is limited by the timer's
// 16-bit divisor of 1193182 Hz, so 10 Hz becomes 18 and 2000000 Hz becomes 1193182.
TEST(Console, PlayToneSoundsTheSpeakerForItsLengthOrUntilAKeyWaits) {
  constexpr int kBefore = -1;  // a key waits before the tone starts
  struct Case {
    int hertz;
    double ticks;
    int key_at_wait;             // a key comes in during the n-th wait; 0: none
    std::optional<int> sounded;  // the rate the timer makes of it; none: silence
    int microseconds;            // waited, and the tone's length
    int waits;                   // an empty one first, then slices of at most 1 ms
  };
  const Case cases[] = {
      {900, 0.1, 0, 900, 5495, 7},         {440, 1.0, 0, 440, 54945, 56}, {10, 0.1, 0, 18, 5495, 7},
      {2000000, 0.1, 0, 1193182, 5495, 7}, {900, 0.0, 0, 900, 0, 0},      {0, 0.1, 0, std::nullopt, 5495, 7},
      {900, 0.1, kBefore, 900, 0, 0},      {900, 0.1, 1, 900, 0, 1},      {900, 0.1, 3, 900, 2000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hertz << " Hz, " << c.ticks << " ticks, key at " << c.key_at_wait);
    Fixture f;
    // Bits 0 and 1 of port 61h drive the speaker; these are two others, and the port must read the
    // same after the tone.
    f.m().Out(0x61, 0x0C);  // bits the tone leaves as they are
    if (c.key_at_wait == kBefore) f.m().PressKey('x');
    // The key arrives while the tone is waiting. In the third wait, the empty one and two slices
    // of 1 ms have passed, so the tone ends at 2000 microseconds.
    f.t.host.on_sleep = [&](pc::Machine& m) {
      if (f.t.host.sleeps == c.key_at_wait) m.PressKey('x');
    };
    pc::Clock::time_point before = f.t.host.Now();
    f.s.PlayTone(c.hertz, c.ticks);
    // The waits go through the host, which shows the screen and takes input
    // meanwhile; the call returns when the tone has ended.
    EXPECT_EQ(f.t.host.Now() - before, std::chrono::microseconds(c.microseconds));
    EXPECT_EQ(f.t.host.sleeps, c.waits);
    EXPECT_EQ(f.m().In(0x61), 0x0C);
    if (!c.sounded) {
      EXPECT_TRUE(f.t.host.tones.empty());
      // A rate of 0 still takes the full time but starts no tone, so there is no entry to look at.
      continue;
    }
    ASSERT_EQ(f.t.host.tones.size(), 1u);
    EXPECT_EQ(f.t.host.tones[0].first, *c.sounded);
    EXPECT_NEAR(f.t.host.tones[0].second, c.microseconds * 1e-6, 1e-9);
  }
}

TEST(PrintCentered, FirstColumnByLength) {
  struct Case {
    int length, column;
  };
  for (Case c : {Case{0, 40},
                 {1, 39},
                 {2, 38},
                 {3, 38},
                 {4, 38},
                 {5, 37},
                 {10, 34},
                 {12, 34},
                 {17, 31},
                 {23, 28},
                 {38, 20},
                 {60, 10},
                 {77, 1}}) {
    Fixture f;
    f.s.SetColors(14, 1);
    std::string text(static_cast<size_t>(c.length), 'x');
    screen::PrintCentered(f.s, 12, text);
    EXPECT_EQ(f.s.CursorRow(), 12) << c.length;
    // The cursor ends right after the text. For length 0 this is the only trace of the chosen
    // column, 40.
    EXPECT_EQ(f.s.CursorColumn(), c.column + c.length) << c.length;
    if (c.length > 0) {
      EXPECT_EQ(f.t.RowText(12, c.column, c.column + c.length - 1), text) << c.length;
      EXPECT_EQ(f.t.AttrAt(12, c.column), 0x1E) << c.length;
    }
    // A text of 77 characters starts in column 1 and has no cell to its left to check.
    if (c.column > 1) {
      EXPECT_EQ(f.t.AttrAt(12, c.column - 1), 0x07) << c.length;
    }
  }
}

}  // namespace
