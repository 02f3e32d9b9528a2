/*
 * Draws windows on a simulated text screen and compares cells, attributes and retrace counts with
 * what the window's settings call for. A window is given by its interior, and the frame lies one
 * cell outside it, so most expected coordinates are the interior widened by one. Growth is checked
 * in two ways: by snapshots taken while the drawing code sleeps, and by the number of retrace
 * starts its delays use up. FillPattern gives the screen known contents beforehand, so a test can
 * tell cells that were left alone from cells that were rewritten.
 */
#include "screen/draw_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios_data.h"
#include "support/test_host.h"

namespace {

using quill_test::TestMachine;
using screen::DrawWindow;
using screen::FrameStyle;
using screen::TextScreen;

// Rows and columns count from 1 and both ends belong to the rectangle, so {5, 5, 5, 5} is one
// cell.
struct Rect {
  int top, left, bottom, right;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}

// A window over w, single-framed in fg on bg (the help window's colours), drawn
// at once and without a shadow unless the caller sets more.
screen::Window Single(Rect w, int fg = 15, int bg = 5) {
  return {.top = w.top,
          .left = w.left,
          .bottom = w.bottom,
          .right = w.right,
          .style = FrameStyle::kSingle,
          .foreground = fg,
          .background = bg};
}

// Single(w) with these settings changed.
template <typename Change>
screen::Window Single(Rect w, Change change) {
  screen::Window window = Single(w);
  change(window);
  return window;
}

struct Fixture {
  Fixture() : s(t.machine()) {}
  // Every cell holds a letter that tells its position, in attribute 07h.
  void FillPattern() {
    for (int r = 1; r <= 25; ++r) {
      std::string row;
      // The letter depends on row plus column, so neighbours differ in both directions and text
      // moved by one cell doesn't match.
      for (int c = 1; c <= 80; ++c) row.push_back(static_cast<char>('a' + (r + c) % 26));
      s.DirectWrite(row, r, 1, 0x07, 0, -1);
    }
  }
  // Delays are counted in retrace starts of the simulated machine, which makes them exact numbers
  // and not clock times.
  uint64_t Starts() { return t.machine().retrace().starts(); }
  TestMachine t;
  TextScreen s;
};

// The cells in attribute attr, as their bounding rectangle.
Rect BoundsOf(const std::vector<uint8_t>& cells, uint8_t attr) {
  // Starts inside out so that the first match sets all four sides; if no cell matches, {99, 99, 0,
  // 0} comes back.
  Rect b{99, 99, 0, 0};
  for (int i = 0; i < 2000; ++i) {
    if (cells[i * 2 + 1] != attr) continue;
    // Cells run row by row from 0: cell 79 is row 1, column 80, and cell 80 is row 2, column 1.
    // Each takes two bytes, the character and then its attribute.
    int r = i / 80 + 1, c = i % 80 + 1;
    b = {std::min(b.top, r), std::min(b.left, c), std::max(b.bottom, r), std::max(b.right, c)};
  }
  return b;
}

// The interiors that a growing window is drawn on, seen through the screen
// during the delay after each drawing.
std::vector<Rect> GrowthInteriors(Rect w, int fg, int bg) {
  Fixture f;
  std::vector<std::vector<uint8_t>> seen;
  f.t.host.on_sleep = [&](pc::Machine&) {
    auto now = f.t.Snapshot();
    // One delay may sleep many times over the same picture; keeping a snapshot only when it
    // differs from the last leaves one for each drawing.
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  };
  screen::Window window = Single(w, fg, bg);
  window.explode = 10;
  DrawWindow(f.s, window);
  std::vector<Rect> interiors;
  for (const auto& cells : seen) {
    Rect frame = BoundsOf(cells, static_cast<uint8_t>(TextScreen::MakeAttr(fg, bg)));
    // The coloured area includes the frame, so each side moves in by one to give the interior.
    interiors.push_back({frame.top + 1, frame.left + 1, frame.bottom - 1, frame.right - 1});
  }
  return interiors;
}

TEST(DrawWindow, HelpWindowGrowsInSevenStepsEachFollowedByTheDelay) {
  // Rows grow by 1 and columns by 3 on each side. The sixth drawing has reached rows 7 and 18 with
  // columns 21 to 56; a full step would give 18 to 59, so the seventh is held at 20 to 57.
  const std::vector<Rect> expected = {{12, 36, 13, 41}, {11, 33, 14, 44}, {10, 30, 15, 47}, {9, 27, 16, 50},
                                      {8, 24, 17, 53},  {7, 21, 18, 56},  {7, 20, 18, 57}};
  EXPECT_EQ(GrowthInteriors({7, 20, 18, 57}, 15, 5), expected);
  // In the tall window the rows grow by 4, from 9 to 5 and from 16 to 20, while the columns need
  // to move by just 1.
  EXPECT_EQ(GrowthInteriors({5, 10, 20, 13}, 15, 5), (std::vector<Rect>{{9, 11, 16, 12}, {5, 10, 20, 13}}));
}

TEST(DrawWindow, NumberOfDrawingsByShape) {
  struct Case {
    Rect w;
    uint64_t drawings;
  };
  // Shapes whose step covers the whole window at once must give a single drawing, including those
  // one row or one column in size, where a step worked out from the shape could easily go wrong.
  const Case cases[] = {
      {{7, 20, 18, 57}, 7},  // help window
      {{5, 10, 20, 13}, 2},  // tall: row step 4
      {{5, 10, 18, 13}, 2},  // row step (2 + 14) / 4, rounded up by half the width
      {{5, 10, 8, 23}, 2},   // column step (2 + 14) / 4
      {{2, 2, 3, 79}, 1},    // title window: column step 39
      {{10, 5, 10, 70}, 1},  // one row high
      {{3, 40, 22, 40}, 1},  // one column wide
      {{5, 5, 5, 5}, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    DrawWindow(f.s, Single(c.w, [](screen::Window& w) { w.explode = 10; }));
    // Each drawing is followed by a delay of 275 retrace starts, the last one too: the help
    // window's 7 drawings take 1925.
    EXPECT_EQ(f.Starts(), c.drawings * 275) << c.w;
  }
}

TEST(DrawWindow, GrownEndsAsDrawnAtOnce) {
  // The three shapes take 7, 2 and 1 drawings, so the comparison covers long, short and no growth.
  for (Rect w : {Rect{7, 20, 18, 57}, Rect{5, 10, 20, 13}, Rect{2, 2, 3, 79}}) {
    Fixture once, grown, quick;
    for (Fixture* f : {&once, &grown, &quick}) f->FillPattern();
    const screen::Window help = Single(w, [](screen::Window& h) {
      // Shadow and title are set because intermediate drawings could leave traces of either; the
      // final screen must show none of them.
      h.shadow = -3;
      h.title_foreground = 11;
      h.title = "Help";
    });
    DrawWindow(once.s, help);
    screen::Window grown_help = help, quick_help = help;
    grown_help.explode = 10;
    quick_help.explode = -1;
    DrawWindow(grown.s, grown_help);
    // Read just before drawing, so the comparison counts the waits of this DrawWindow call and
    // nothing from the setup.
    uint64_t before = quick.Starts();
    DrawWindow(quick.s, quick_help);
    EXPECT_EQ(grown.t.Snapshot(), once.t.Snapshot()) << w;
    EXPECT_EQ(quick.t.Snapshot(), once.t.Snapshot()) << w;
    EXPECT_EQ(quick.Starts(), before) << "explode -1 never waits " << w;
  }
  Fixture once;
  DrawWindow(once.s, Single({7, 20, 18, 57}, [](screen::Window& w) { w.shadow = -3; }));
  // Neither the frame nor the shadow waits when explode is left at its default.
  EXPECT_EQ(once.Starts(), 0u);
}

TEST(DrawWindow, HelpWindowFrameAndLowerRightShadow) {
  Fixture f;
  f.FillPattern();
  auto before = f.t.Snapshot();
  // Cursor and colours get values of their own, so that any use of the console by DrawWindow would
  // show in the checks at the end.
  f.s.SetCursor(3, 4);
  f.s.SetColors(14, 2);
  DrawWindow(f.s, Single({7, 20, 18, 57}, [](screen::Window& w) {
               w.explode = 10;
               w.shadow = -3;
             }));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      int i = ((r - 1) * 80 + c - 1) * 2;
      // The interior (7, 20)-(18, 57) puts the frame on rows 6 to 19 and columns 19 to 58. The
      // shadow takes two columns to its right, starting one row lower, and one row beneath it,
      // starting two columns further in.
      bool frame = r >= 6 && r <= 19 && c >= 19 && c <= 58;
      bool shadow = (r >= 7 && r <= 19 && (c == 59 || c == 60)) || (r == 20 && c >= 21 && c <= 60);
      // 5Fh is background 5 in the high half and foreground 15 in the low half.
      uint8_t attr = frame ? 0x5F : shadow ? 0x08 : 0x07;
      ASSERT_EQ(f.t.AttrAt(r, c), attr) << r << "," << c;
      // Under this shadow the old characters stay and just their attribute changes, so outside the
      // frame all of them must match the pattern.
      if (!frame) {
        ASSERT_EQ(f.t.CharAt(r, c), before[i]) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(f.t.RowText(6, 19, 58), "\xDA" + std::string(38, '\xC4') + "\xBF");
  EXPECT_EQ(f.t.RowText(12, 19, 58), "\xB3" + std::string(38, ' ') + "\xB3");
  EXPECT_EQ(f.t.RowText(19, 19, 58), "\xC0" + std::string(38, '\xC4') + "\xD9");
  // Only direct operations: the console is untouched.
  EXPECT_EQ(f.s.CursorRow(), 3);
  EXPECT_EQ(f.s.CursorColumn(), 4);
  EXPECT_EQ(f.s.foreground(), 14);
  EXPECT_EQ(f.s.background(), 2);
}

TEST(DrawWindow, TitleWindowOfDoubleLines) {
  Fixture f;
  DrawWindow(
      f.s,
      {.top = 2, .left = 2, .bottom = 3, .right = 79, .style = FrameStyle::kDouble, .foreground = 11, .background = 1});
  EXPECT_EQ(f.t.RowText(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(f.t.RowText(2), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(f.t.RowText(3), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(f.t.RowText(4), "\xC8" + std::string(78, '\xCD') + "\xBC");
  // The interior of rows 2 to 3 and columns 2 to 79 lets the frame use the full width of the
  // screen; 1Bh is foreground 11 on background 1.
  EXPECT_EQ(BoundsOf(f.t.Snapshot(), 0x1B), (Rect{1, 1, 4, 80}));
  EXPECT_EQ(f.t.AttrAt(5, 1), 0x07);
}

TEST(DrawWindow, FrameCharactersOfEveryStyle) {
  // Top left, top line, top right, left, right, bottom left, bottom line, bottom right.
  struct Case {
    int style;
    std::string chars;
  };
  // Numbers outside 1 to 5 draw blanks for the frame, yet the frame area is still coloured, as the
  // bounds check below shows.
  const Case cases[] = {
      {1, "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9"},
      {2, "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC"},
      {3, "\xD6\xC4\xB7\xBA\xBA\xD3\xC4\xBD"},
      {4, "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE"},
      {5, "\xDC\xDC\xDC\xDD\xDE\xDF\xDF\xDF"},
      {0, "        "},
      {6, "        "},
      {-1, "        "},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.FillPattern();
    DrawWindow(f.s, {.top = 5,
                     .left = 10,
                     .bottom = 7,
                     .right = 14,
                     .style = static_cast<FrameStyle>(c.style),
                     .foreground = 15,
                     .background = 5});
    const std::string& k = c.chars;
    // The interior is five columns wide, so each row of the window is seven cells: two sides and
    // five between them.
    EXPECT_EQ(f.t.RowText(4, 9, 15), k[0] + std::string(5, k[1]) + k[2]) << c.style;
    for (int r = 5; r <= 7; ++r) EXPECT_EQ(f.t.RowText(r, 9, 15), k[3] + std::string(5, ' ') + k[4]) << c.style;
    EXPECT_EQ(f.t.RowText(8, 9, 15), k[5] + std::string(5, k[6]) + k[7]) << c.style;
    EXPECT_EQ(BoundsOf(f.t.Snapshot(), 0x5F), (Rect{4, 9, 8, 15})) << c.style;
  }
}

TEST(DrawWindow, TitleIsCutToTheTopLine) {
  // Interior at (5, 10) of the given width; title in light cyan on the frame's magenta.
  struct Case {
    int width;
    std::string title;
    std::string top;
    int title_cells;
  };
  // The brackets take two cells of the top line, so a title may have width minus 2 characters: 12
  // letters on width 10 are cut to 8. Width 2 leaves an empty pair of brackets, and width 1 has no
  // room for them and shows the plain line.
  const Case cases[] = {
      {10, "ABCD", "\xDA[ABCD]\xC4\xC4\xC4\xC4\xBF", 4},
      {10, "ABCDEFGHIJKL", "\xDA[ABCDEFGH]\xBF", 8},
      {10, "ABCDEFGH", "\xDA[ABCDEFGH]\xBF", 8},
      {2, "Help", "\xDA[]\xBF", 0},
      {1, "Help", "\xDA\xC4\xBF", 0},
      {10, "", "\xDA" + std::string(10, '\xC4') + "\xBF", 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    int right = 10 + c.width - 1;
    DrawWindow(f.s, {.top = 5,
                     .left = 10,
                     .bottom = 6,
                     .right = right,
                     .style = FrameStyle::kSingle,
                     .foreground = 15,
                     .background = 5,
                     .title_foreground = 11,
                     .title = c.title});
    EXPECT_EQ(f.t.RowText(4, 9, right + 1), c.top) << c.title << " on " << c.width;
    for (int col = 9; col <= right + 1; ++col) {
      // The corner is at column 9 and the bracket at 10, so the text begins at 11. The brackets
      // keep the frame's colour; the title's own covers just its letters.
      bool text = col >= 11 && col < 11 + c.title_cells;
      EXPECT_EQ(f.t.AttrAt(4, col), text ? 0x5B : 0x5F) << c.title << " on " << c.width << " col " << col;
    }
  }
}

TEST(DrawWindow, ShadowModes) {
  // Interior (6, 10)-(9, 20): frame rows 5 to 10, columns 9 to 21.
  enum Kind { kNone, kShade, kPaint };
  struct Case {
    int shadow;
    Kind kind;
    bool lower_left;
    uint8_t attr;
  };
  // A positive value is the attribute of a shade drawn at the lower left, and 0 draws none.
  // Negative values recolour what is there: -1 in 00h and -2 in 08h at the lower left, -3 in 08h
  // at the lower right, and -9 gives the same as -3.
  const Case cases[] = {{0, kNone, true, 0},      {8, kShade, true, 0x08},  {0x4E, kShade, true, 0x4E},
                        {-1, kPaint, true, 0x00}, {-2, kPaint, true, 0x08}, {-3, kPaint, false, 0x08},
                        {-9, kPaint, false, 0x08}};
  for (const Case& c : cases) {
    Fixture f;
    f.FillPattern();
    auto before = f.t.Snapshot();
    DrawWindow(f.s, {.top = 6,
                     .left = 10,
                     .bottom = 9,
                     .right = 20,
                     .style = FrameStyle::kSingle,
                     .foreground = 15,
                     .background = 5,
                     .shadow = c.shadow});
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        int i = ((r - 1) * 80 + col - 1) * 2;
        if (r >= 5 && r <= 10 && col >= 9 && col <= 21) continue;  // the frame
        // Either way the shadow is two columns wide beside the frame from row 6, one below the
        // frame's top, and one row deep under it. On row 11 it covers 13 columns, as many as the
        // frame, moved two cells to the left or right.
        bool in =
            c.kind != kNone &&
            (c.lower_left ? (r >= 6 && r <= 10 && (col == 7 || col == 8)) || (r == 11 && col >= 7 && col <= 19)
                          : (r >= 6 && r <= 10 && (col == 22 || col == 23)) || (r == 11 && col >= 11 && col <= 23));
        // 176 is the light shade character of code page 437; painted shadows must leave the old
        // character in place.
        uint8_t ch = in && c.kind == kShade ? 176 : before[i];
        uint8_t attr = in ? c.attr : 0x07;
        ASSERT_EQ(f.t.CharAt(r, col), ch) << c.shadow << " at " << r << "," << col;
        ASSERT_EQ(f.t.AttrAt(r, col), attr) << c.shadow << " at " << r << "," << col;
      }
    }
  }
}

TEST(DrawWindow, PageAndFastAreHandedOn) {
  Fixture f;
  auto page0 = f.t.Snapshot();
  DrawWindow(f.s, Single({7, 20, 18, 57}, [](screen::Window& w) {
               w.shadow = -3;
               w.page = 1;
               w.fast = false;
             }));
  // With page 1 chosen, the displayed page 0 must not change at all.
  EXPECT_EQ(f.t.Snapshot(), page0);
  // Page 1 starts at offset 1000h. The frame's top left corner is row 6, column 19, and its word
  // holds the attribute in the high byte and the character in the low one.
  EXPECT_EQ(f.t.machine().PeekWord(pc::kColorTextSegment, 0x1000 + (5 * 80 + 18) * 2), 0x5F00 | 0xDA);
  // The last shadow cell, row 20, column 60; the final + 1 steps from the character to its
  // attribute.
  EXPECT_EQ(f.t.machine().Peek(pc::kColorTextSegment, 0x1000 + (19 * 80 + 59) * 2 + 1), 0x08);
  // One wait for each of the 14 x 40 frame cells and 13 x 2 + 40 shadow cells.
  EXPECT_EQ(f.Starts(), 14u * 40 + 13 * 2 + 40);
}

}  // namespace
