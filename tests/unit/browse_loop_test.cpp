/*
 * Drives the list drawing, the browse loop and the help window on a test machine and checks the
 * screen cells and program state they leave. A BrowseLoop or ShowHelp test builds a Browse, which
 * fills the entry table, calls Start to draw the list and place the selection, queues keys, mouse
 * events and snapshots on the host, and then calls Run, which works through that script. The
 * script has to be queued before Run and to end with a key that leaves the loop. Afterwards the
 * state, the descriptions and rows 5 to 21 are compared with what the entry table calls for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/peak_memory.h"
#include "support/test_host.h"

namespace {

using app::BrowseEnd;
using quill_test::TestMachine;

// Scan codes for host.Extended; the next line holds character codes for host.Char. The two are not
// interchangeable: 83 is Delete as a scan code but the letter S as a character.
constexpr uint8_t kAltX = 45, kAltR = 19, kF1 = 59, kUp = 72, kDown = 80, kDelete = 83, kEnd = 79;
constexpr uint8_t kEsc = 27, kEnter = 13, kCtrlU = 21;
// The low four bits are the text colour and the bits above them the background: 0x0F is bright
// white on black, 0x70 black on light grey.
constexpr uint8_t kListAttr = 0x0F, kFieldAttr = 0x70;

// Cuts as well as pads, since resize shortens a text that is longer than the width.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A 40-column line as the directory listing writes it.
std::string ListingFor(int entry) {
  // Adding 100 and dropping the first digit keeps a leading zero: entry 7 becomes 107, then "07",
  // so FILE07.TXT. The names are distinct for entries 0 to 99.
  std::string name = "FILE" + std::to_string(100 + entry).substr(1) + ".TXT";
  // The parts are 14, 10, 6, 2 and 8 characters wide. ExpectedRow adds a gap of two to these 40,
  // so a description starts in column 43.
  return Padded(name, 14) + Padded(std::to_string(1000 + entry), 10) + " 1:07p" + "  " + "07-04-80";
}

std::string DescriptionFor(int entry) { return "Notes on entry " + std::to_string(entry); }

pc::MachineConfig MouseConfig() {
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.mouse_driver = true;  // no VGA BIOS: the driver's own pointer, as in a terminal
  return config;
}

// Test fixture that joins a machine, the program on it and a filled entry table. Descriptions may
// still be changed between construction and Start; after Start the screen already shows them.
struct Browse {
  explicit Browse(int entries, pc::MachineConfig config = quill_test::DefaultTestConfig())
      : t(config), program(t.machine()) {
    app::ProgramState& s = program.state();
    s.Entries.Allocate(s.MaxSlot + 1);
    // Slots without an entry hold 43 blanks. With the gap of two that makes the 45 columns
    // ExpectList counts as written on a blank row.
    for (int i = 0; i <= s.MaxSlot; ++i) s.Entries.Listing[i] = std::string(43, ' ');
    for (int i = 0; i < entries; ++i) {
      s.Entries.Listing[i] = ListingFor(i);
      s.Entries.Description[i] = DescriptionFor(i);
    }
    s.EntryCount = entries;
    // The index of the last entry, one less than the count: five entries are numbered 0 to 4 and
    // fill rows 5 to 9.
    s.LastEntry = entries - 1;
    if (config.mouse_driver) {
      program.mouse().MouseInit(mouse::PointerChoice::kGraphicWherePossible);
      // The pointer stays hidden until Start has drawn the list and shows it.
      program.mouse().MouseHide();
    }
  }

  // As the start-up leaves the screen; top and row other than 0 and 5 put
  // the selection elsewhere directly.
  void Start(int top = 0, int row = 5) {
    program.screen().SetColors(15, 0);
    program.screen().ClearScreen();
    program.DrawList(top);
    program.mouse().MouseShow();
    state().CurrentRow = row;
    // The list begins on row 5, so the entry is the top entry plus the row's distance from 5: top
    // 20 and row 10 select entry 25.
    state().CurrentEntry = top + row - 5;
  }

  // Returns once the script makes the loop end, so a test must queue Esc, Alt-X or Alt-R before
  // calling it.
  BrowseEnd Run() { return program.BrowseLoop(); }

  // A script step that records the screen while the program waits.
  void Capture(std::vector<uint8_t>& into) {
    // The step runs later, inside Run, and writes through the reference, so the vector has to
    // outlive Run and is still empty before it.
    t.host.Step([this, &into](pc::Machine&) { into = t.Snapshot(); });
  }
  void Keys(uint8_t scan, int times) {
    for (int i = 0; i < times; ++i) t.host.Extended(scan);
  }

  app::ProgramState& state() { return program.state(); }
  std::string& Description(int entry) { return state().Entries.Description[entry]; }

  // What a list row shows in columns 1 to 80.
  std::string ExpectedRow(int entry) {
    if (entry > state().LastEntry) return std::string(80, ' ');
    // 40 columns of listing, 2 of gap and at most 37 of description end in column 79; padding to
    // 80 makes column 80 a blank that is checked too.
    return Padded(state().Entries.Listing[entry] + "  " + Description(entry).substr(0, 37), 80);
  }

  // Rows 5 to 21 show the entries from top on, the field on the current row;
  // a blank row is written over 45 columns.
  void ExpectList(int top) {
    for (int row = 5; row <= 21; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      EXPECT_EQ(t.RowText(row), ExpectedRow(top + row - 5));
      // Setting CurrentRow to 0 matches none of the rows 5 to 21, which is how the DrawList tests
      // say that no field is open.
      bool field_row = row == state().CurrentRow;
      int entry = top + row - 5;
      // Attributes are checked just as far as the row was written. The field row runs to column 79
      // whatever its text; another row stops after its description, so "Notes on entry 3" with 16
      // characters ends in column 58.
      int written = entry > state().LastEntry ? 45 : field_row ? 79 : 42 + std::min<int>(37, Description(entry).size());
      for (int column = 1; column <= written; ++column) {
        // The field covers columns 43 to 79; the listing and gap to its left keep the list colour
        // even on the current row.
        bool field = field_row && column >= 43;
        ASSERT_EQ(t.AttrAt(row, column), field ? kFieldAttr : kListAttr) << "column " << column;
      }
    }
  }

  // Members are initialised in the order they are declared, and program is built from t.machine(),
  // so t must stay first. It is then also destroyed last.
  TestMachine t;
  app::Program program;
};

// A snapshot holds two bytes per cell, character then attribute, in rows of 80, while rows and
// columns count from 1. Row 6, column 19 is cell 5 * 80 + 18 = 418, so its character is byte 836
// and its attribute byte 837.
uint8_t CharIn(const std::vector<uint8_t>& cells, int row, int column) {
  return cells[((row - 1) * 80 + (column - 1)) * 2];
}
uint8_t AttrIn(const std::vector<uint8_t>& cells, int row, int column) {
  return cells[((row - 1) * 80 + (column - 1)) * 2 + 1];
}
std::string TextIn(const std::vector<uint8_t>& cells, int row, int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) s.push_back(static_cast<char>(CharIn(cells, row, c)));
  return s;
}

TEST(DrawList, WritesListingGapAndFirst37CharactersOfTheDescription) {
  Browse b(30);
  b.Description(2) = std::string(50, 'x');
  // Leftovers from an earlier screen are blanked first.
  b.program.screen().DirectWrite(std::string(80, '#'), 12, 1, 0x4E, 0, -1);
  b.program.DrawList(0);
  b.state().CurrentRow = 0;  // no field open
  b.ExpectList(0);
  // Entry 2 stands on row 7. Of its 50 characters 37 fit, and column 80 stays blank.
  EXPECT_EQ(b.t.RowText(7, 43, 80), std::string(37, 'x') + " ");
}

TEST(DrawList, ShortListLeavesBlankRows) {
  Browse b(5);
  b.program.DrawList(0);
  b.state().CurrentRow = 0;
  b.ExpectList(0);
  // Five entries end on row 9, so the rest of the list area must be blank across the whole width.
  for (int row = 10; row <= 21; ++row) EXPECT_EQ(b.t.RowText(row), std::string(80, ' ')) << row;
}

// One script and the selection it should end on. The three numbers are tied together by entry =
// top + row - 5; "down past the last entry" has 13 + 21 - 5 = 29.
struct MoveCase {
  const char* name;
  int entries;
  std::function<void(Browse&)> script;
  int row, entry, top;
};

// From row 5, sixteen downs reach row 21 without scrolling. The seventeenth keeps the field on row
// 21 and moves the top entry from 0 to 1 instead.
TEST(BrowseLoop, MovesAndEdgeScrolls) {
  const MoveCase cases[] = {
      {"three downs", 30, [](Browse& b) { b.Keys(kDown, 3); }, 8, 3, 0},
      {"enter moves like down", 30,
       [](Browse& b) {
         for (int i = 0; i < 3; ++i) b.t.host.Char(kEnter);
       },
       8, 3, 0},
      {"down to the last row", 30, [](Browse& b) { b.Keys(kDown, 16); }, 21, 16, 0},
      {"down on row 21 scrolls", 30, [](Browse& b) { b.Keys(kDown, 17); }, 21, 17, 1},
      {"down past the last entry", 30, [](Browse& b) { b.Keys(kDown, 40); }, 21, 29, 13},
      {"up back onto the first row", 30,
       [](Browse& b) {
         b.Keys(kDown, 17);
         // Seventeen downs leave top 1 and row 21. Sixteen ups bring the field to row 5 on entry 1
         // with the top unchanged; one more up, in the next case, has to scroll.
         b.Keys(kUp, 16);
       },
       5, 1, 1},
      {"up on row 5 scrolls back", 30,
       [](Browse& b) {
         b.Keys(kDown, 17);
         b.Keys(kUp, 17);
       },
       5, 0, 0},
      {"up on entry 0", 30, [](Browse& b) { b.Keys(kUp, 2); }, 5, 0, 0},
      {"short list stops on row 9", 5, [](Browse& b) { b.Keys(kDown, 10); }, 9, 4, 0},
      {"short list back up", 5,
       [](Browse& b) {
         b.Keys(kDown, 10);
         b.Keys(kUp, 10);
       },
       5, 0, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Browse b(c.entries);
    b.Start();
    c.script(b);
    // Added after each script so that the loop returns.
    b.t.host.Char(kEsc);
    EXPECT_EQ(b.Run(), BrowseEnd::kLeave);
    EXPECT_EQ(b.state().CurrentRow, c.row);
    EXPECT_EQ(b.state().CurrentEntry, c.entry);
    b.ExpectList(c.top);
  }
}

// Whole screens are compared, so a redraw that left the right selection but altered a cell
// elsewhere would also fail.
TEST(BrowseLoop, MovesPastEitherEndChangeNothingOnTheScreen) {
  struct EndCase {
    const char* name;
    int downs;
    uint8_t key;
  };
  for (const EndCase& c : {EndCase{"down on the last entry", 4, kDown}, EndCase{"up on entry 0", 0, kUp}}) {
    SCOPED_TRACE(c.name);
    Browse b(5);
    b.Start();
    // Four downs take the five-entry list to its last entry, where one more down has nowhere to
    // go; no downs leave it on entry 0 for the matching up.
    b.Keys(kDown, c.downs);
    std::vector<uint8_t> before, after;
    b.Capture(before);
    b.t.host.Extended(c.key);
    b.Capture(after);
    b.t.host.Char(kEsc);
    b.Run();
    EXPECT_EQ(before, after);
  }
}

struct UndoCase {
  const char* name;
  std::function<void(Browse&)> script;
  int entry;
  std::string expected;
};

// Undo goes back to the text the row had when the field last arrived on it. A visit to help is no
// new arrival, so edits from before and after it are undone together. A move away and back is one,
// and so is a down on the last entry: there "AB" stays and just "CD" is taken back.
TEST(BrowseLoop, UndoRestoresTheTextOfTheLastArrival) {
  const UndoCase cases[] = {
      {"after typing",
       [](Browse& b) {
         b.t.host.Text("XYZ");
         b.t.host.Char(kCtrlU);
       },
       0, DescriptionFor(0)},
      {"after a visit to help",
       [](Browse& b) {
         b.t.host.Text("XYZ");
         b.t.host.Extended(kF1);
         b.t.host.Char('q');  // closes the window and goes nowhere else
         b.t.host.Text("W");
         b.t.host.Char(kCtrlU);
       },
       0, DescriptionFor(0)},
      {"after down on the last entry",
       [](Browse& b) {
         b.Keys(kDown, 4);
         b.t.host.Text("AB");
         b.t.host.Extended(kDown);
         b.t.host.Text("CD");
         b.t.host.Char(kCtrlU);
       },
       4, "AB" + DescriptionFor(4)},
      {"after a move away and back",
       [](Browse& b) {
         b.t.host.Text("AB");
         b.t.host.Extended(kDown);
         b.t.host.Extended(kUp);
         b.t.host.Text("CD");
         b.t.host.Char(kCtrlU);
       },
       0, "AB" + DescriptionFor(0)},
      {"without edits", [](Browse& b) { b.t.host.Char(kCtrlU); }, 0, DescriptionFor(0)},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Browse b(5);
    b.Start();
    c.script(b);
    b.t.host.Char(kEsc);
    b.Run();
    EXPECT_EQ(b.state().CurrentEntry, c.entry);
    EXPECT_EQ(b.Description(c.entry), c.expected);
    // The field reopened on the undone text.
    EXPECT_EQ(b.t.RowText(b.state().CurrentRow, 43, 79), Padded(c.expected, 37));
  }
}

// Esc is the one ending of the three that asks for saving; Alt-X and Alt-R must leave SaveOnExit
// false.
TEST(BrowseLoop, EndsAndWhatTheyLeave) {
  struct EndCase {
    const char* name;
    uint8_t key;
    bool extended;
    BrowseEnd end;
    bool save;
  };
  for (const EndCase& c :
       {EndCase{"Esc", kEsc, false, BrowseEnd::kLeave, true}, EndCase{"Alt-X", kAltX, true, BrowseEnd::kLeave, false},
        EndCase{"Alt-R", kAltR, true, BrowseEnd::kRestore, false}}) {
    SCOPED_TRACE(c.name);
    // A mouse is configured so that the pointer check for Alt-R has a pointer to look at.
    Browse b(5, MouseConfig());
    b.Start();
    b.t.host.Text("one ");
    b.Keys(kDown, 1);
    // This edit is still in the open field when the ending key comes, while "one " was left by
    // moving down. Both must reach the table.
    b.t.host.Text("two ");
    if (c.extended) {
      b.t.host.Extended(c.key);
    } else {
      b.t.host.Char(c.key);
    }
    EXPECT_EQ(b.Run(), c.end);
    EXPECT_EQ(b.state().SaveOnExit, c.save);
    // The edits stay in the table; Alt-R's caller reads the file again.
    EXPECT_EQ(b.Description(0), "one " + DescriptionFor(0));
    EXPECT_EQ(b.Description(1), "two " + DescriptionFor(1));
    if (c.end == BrowseEnd::kRestore) {
      // Restoring returns with the pointer hidden; the other two endings are not held to this.
      EXPECT_FALSE(b.t.machine().mouse().pointer_shown());
    }
  }
}

TEST(ShowHelp, WindowFrameTitleTextAndShadow) {
  Browse b(30);
  // The field starts on row 12, underneath the window, so the comparison with the earlier screen
  // covers a window opened over the field.
  b.Start(0, 12);
  std::vector<uint8_t> before, help;
  b.Capture(before);
  b.t.host.Extended(kF1);
  b.Capture(help);
  b.t.host.Char(' ');
  b.t.host.Char(kEsc);
  b.Run();

  // Frame, rows 6..19 and columns 19..58, in 15 on 5.
  const char kTitle[] = "\xB4 Help! \xC3";
  for (int column = 19; column <= 58; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    uint8_t top = column == 19 ? 218 : column == 58 ? 191 : 196;
    // The title with its two junctions is nine characters long and fills columns 20 to 28.
    if (column >= 20 && column <= 28) top = static_cast<uint8_t>(kTitle[column - 20]);
    EXPECT_EQ(CharIn(help, 6, column), top);
    EXPECT_EQ(CharIn(help, 19, column), column == 19 ? 192 : column == 58 ? 217 : 196);
    // The word "Help!" begins at index 2 of the title, so it covers columns 22 to 26 and has its
    // own text colour, 11 on background 5; the junctions and blanks keep the frame's 0x5F.
    EXPECT_EQ(AttrIn(help, 6, column), column >= 22 && column <= 26 ? 0x5B : 0x5F);
    EXPECT_EQ(AttrIn(help, 19, column), 0x5F);
  }
  for (int row = 7; row <= 18; ++row) {
    EXPECT_EQ(CharIn(help, row, 19), 179) << row;
    EXPECT_EQ(CharIn(help, row, 58), 179) << row;
    for (int column = 19; column <= 58; ++column) ASSERT_EQ(AttrIn(help, row, column), 0x5F) << row << "," << column;
  }

  const std::vector<std::string> text = {
      "",
      "Alt-R   Restore all descriptions",
      "Ctrl-U  Undo changes on current line",
      "\x18\x19      Move editing field up/down",
      "",
      "  Editing field uses all standard",
      "  editing command keys.",
      "",
      "Alt-X   Exit without saving changes",
      "Esc     Exit and save changes",
      "",
      "     Press any key to continue",
  };
  // Twelve texts belong to rows 7 to 18. Column 20 is a blank margin and the text is padded over
  // columns 21 to 57, up to the frame in column 58.
  for (int row = 7; row <= 18; ++row) EXPECT_EQ(TextIn(help, row, 20, 57), " " + Padded(text[row - 7], 37)) << row;

  // The shadow darkens what lay beneath without changing it; the rest of the
  // screen is untouched.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool window = row >= 6 && row <= 19 && column >= 19 && column <= 58;
      // The shadow is the window's outline moved one row down and two columns right: columns 59
      // and 60 beside rows 7 to 19, and columns 21 to 60 on row 20. Its cells keep their character
      // and take 0x08, dark grey on black.
      bool shadow =
          (row >= 7 && row <= 19 && (column == 59 || column == 60)) || (row == 20 && column >= 21 && column <= 60);
      if (window) continue;
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      ASSERT_EQ(CharIn(help, row, column), CharIn(before, row, column));
      ASSERT_EQ(AttrIn(help, row, column), shadow ? 0x08 : AttrIn(before, row, column));
    }
  }
}

TEST(ShowHelp, BringsBackTheListExactlyAsBefore) {
  Browse b(40);
  // With top 20 and row 10 the selection is entry 25, so closing the window has to bring back a
  // scrolled list, not one drawn from entry 0.
  b.Start(20, 10);
  std::vector<uint8_t> before, after;
  b.Capture(before);
  b.t.host.Extended(kF1);
  b.t.host.Char('z');
  b.Capture(after);
  b.t.host.Char(kEsc);
  b.Run();
  EXPECT_EQ(b.state().CurrentRow, 10);
  EXPECT_EQ(b.state().CurrentEntry, 25);
  EXPECT_EQ(before, after);
  b.ExpectList(20);
  EXPECT_EQ(b.Description(25), DescriptionFor(25)) << "the key that closes the window is used up";
}

TEST(ShowHelp, ClosesOnAKeyAndOnAButtonOnlyWithAMouse) {
  struct CloseCase {
    const char* name;
    bool mouse;
    uint16_t buttons;
  };
  // The button values are bits as the mouse driver reports them, 1 for left and 2 for right.
  for (const CloseCase& c : {CloseCase{"no mouse, left", false, 1}, CloseCase{"no mouse, right", false, 2},
                             CloseCase{"mouse, left", true, 1}, CloseCase{"mouse, right", true, 2}}) {
    SCOPED_TRACE(c.name);
    Browse b(30, c.mouse ? MouseConfig() : quill_test::DefaultTestConfig());
    b.Start();
    std::vector<uint8_t> after_button, after_key;
    b.t.host.Extended(kF1);
    b.t.host.Nothing(5);
    b.t.host.Mouse(5, 70, c.buttons);  // on the current row: a click there moves nothing
    // Releases the button, so the click is complete before the screen is recorded.
    b.t.host.Mouse(5, 70, 0);
    b.Capture(after_button);
    b.t.host.Char('k');
    b.Capture(after_key);
    b.t.host.Char(kEsc);
    b.Run();
    // After the click the title may still be on the screen just in the cases without a mouse.
    EXPECT_EQ(TextIn(after_button, 6, 22, 26) == "Help!", !c.mouse);
    EXPECT_NE(TextIn(after_key, 6, 22, 26), "Help!");
    b.ExpectList(0);
    // Without a mouse the key closes the window; with one the button did, and
    // the key is typed into the field.
    EXPECT_EQ(b.Description(0), (c.mouse ? "k" : "") + DescriptionFor(0));
  }
}

// The pause is found by counting vertical retraces, which belong to the emulated machine, so the
// test does not depend on the speed of the computer it runs on.
TEST(ShowHelp, PausesAfterTheWindowOnlyWithAMouse) {
  // Counts the retraces that start between the step before F1 and the step after the key that
  // closes the window. Both steps run inside Run, while the two counters are still alive.
  auto help_starts = [](pc::MachineConfig config) {
    Browse b(30, config);
    b.Start();
    uint64_t opened = 0, closed = 0;
    b.t.host.Step([&](pc::Machine& m) { opened = m.retrace().starts(); });
    b.t.host.Extended(kF1);
    b.t.host.Char(' ');
    b.t.host.Step([&](pc::Machine& m) { closed = m.retrace().starts(); });
    b.t.host.Char(kEsc);
    b.Run();
    return closed - opened;
  };
  // A separate machine shows how many retraces RetraceDelay(40) takes by itself.
  TestMachine reference;
  screen::TextScreen screen(reference.machine());
  uint64_t before = reference.machine().retrace().starts();
  screen.RetraceDelay(40);
  uint64_t delay = reference.machine().retrace().starts() - before;
  // With a delay of zero the comparison below would also hold if there were no pause.
  ASSERT_GT(delay, 0u);
  // Whatever opening and closing cost in both runs cancels out, which leaves the extra wait of the
  // run with a mouse.
  EXPECT_EQ(help_starts(MouseConfig()) - help_starts(quill_test::DefaultTestConfig()), delay);
}

TEST(BrowseLoop, ClickOnAListingRowMovesTheFieldThere) {
  Browse b(30, MouseConfig());
  b.Start();
  // Puts the field on row 8 first, so the click has to leave a row other than the starting one.
  b.Keys(kDown, 3);
  b.t.host.Mouse(15, 5, 1);
  b.t.host.Mouse(15, 5, 0);
  b.t.host.Text("new ");
  b.t.host.Char(kEsc);
  b.Run();
  EXPECT_EQ(b.state().CurrentRow, 15);
  // Row 15 with top 0 is entry 15 - 5 = 10.
  EXPECT_EQ(b.state().CurrentEntry, 10);
  EXPECT_EQ(b.Description(10), "new " + DescriptionFor(10));
  b.ExpectList(0);
}

TEST(BrowseLoop, PointerRestingAboveOrBelowTheListScrollsToTheEnd) {
  Browse b(30, MouseConfig());
  b.Start();
  // Row 24 lies below the list, whose last row is 21. No button is given: resting there is enough
  // to scroll.
  b.t.host.Mouse(24, 5);
  // Forty idle steps outnumber the 29 moves from entry 0 to entry 29, so the wait also covers the
  // time after the end is reached.
  b.t.host.Nothing(40);
  // Back inside the list, so that no scrolling goes on while the screen is recorded.
  b.t.host.Mouse(13, 5);
  std::vector<uint8_t> at_bottom;
  b.Capture(at_bottom);
  b.t.host.Mouse(2, 5);
  b.t.host.Nothing(40);
  b.t.host.Mouse(13, 5);
  b.t.host.Char(kEsc);
  b.Run();
  EXPECT_EQ(TextIn(at_bottom, 21, 1, 40), ListingFor(29));
  EXPECT_EQ(AttrIn(at_bottom, 21, 43), kFieldAttr);
  // Thirty entries on seventeen rows leave 30 - 17 = 13 as the last top entry.
  EXPECT_EQ(TextIn(at_bottom, 5, 1, 40), ListingFor(13));
  EXPECT_EQ(b.state().CurrentEntry, 0);
  EXPECT_EQ(b.state().CurrentRow, 5);
  b.ExpectList(0);
}

TEST(BrowseLoop, ClickOnABlankRowDoesNothing) {
  Browse b(5, MouseConfig());
  b.Start();
  // Row 7 holds entry 2. Five entries end on row 9, so the click on row 15 meets a row without
  // one.
  b.Keys(kDown, 2);
  std::vector<uint8_t> before, after;
  b.Capture(before);
  b.t.host.Mouse(15, 5, 1);
  b.t.host.Mouse(15, 5, 0);
  b.Capture(after);
  b.t.host.Char(kEsc);
  b.Run();
  EXPECT_EQ(b.state().CurrentRow, 7);
  EXPECT_EQ(b.state().CurrentEntry, 2);
  EXPECT_EQ(before, after);
}

// A description length, a script and what should remain. A tone is expected for each typed
// character that finds no room, so tones counts the refused ones.
struct LengthCase {
  const char* name;
  size_t initial;
  std::function<void(Browse&)> script;
  std::string typed;  // what stands before the kept text afterwards
  size_t removed;     // characters of the old text removed from its start
  size_t length;
  size_t tones;
};

// The limit is the larger of the setting and the length the description already has. With the
// setting at 40, a text of 60 takes nothing more until one is deleted, then takes "Z" and refuses
// "Y"; a text of 30 takes ten of fifteen characters and gives five tones.
TEST(BrowseLoop, VisitingARowNeverCutsItsDescription) {
  // The returned script keeps its own copy of the text, since it runs after this call has ended.
  auto type = [](std::string text) { return [text](Browse& b) { b.t.host.Text(text); }; };
  const LengthCase cases[] = {
      {"60 visited and left", 60,
       [](Browse& b) {
         b.Keys(kDown, 1);
         b.Keys(kUp, 1);
       },
       "", 0, 60, 0},
      {"60 through the help window", 60,
       [](Browse& b) {
         b.Keys(kF1, 1);
         b.t.host.Char(' ');
       },
       "", 0, 60, 0},
      {"300 visited", 300, [](Browse&) {}, "", 0, 300, 0},
      {"typing into 60 stops at 60", 60, type("ab"), "", 0, 60, 2},
      {"room made in 60 takes one", 60,
       [](Browse& b) {
         b.Keys(kDelete, 1);
         b.t.host.Text("ZY");
       },
       "Z", 1, 60, 1},
      {"30 grows to 40", 30, type(std::string(15, 'q')), std::string(10, 'q'), 0, 40, 5},
      {"40 stays 40", 40, type("q"), "", 0, 40, 1},
      {"empty grows to 40", 0, type(std::string(45, 'q')), std::string(40, 'q'), 0, 40, 5},
  };
  // The setting at 40: a long description's own length is its maximum.
  pc::MachineConfig config = quill_test::DefaultTestConfig();
  config.description_max = 40;
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Browse b(5, config);
    std::string initial;
    // Running through the alphabet makes a lost, moved or repeated character visible, which a row
    // of equal letters would hide.
    for (size_t i = 0; i < c.initial; ++i) initial.push_back(static_cast<char>('A' + i % 26));
    b.Description(0) = initial;
    b.Start();
    c.script(b);
    b.t.host.Char(kEsc);
    b.Run();
    // Typing happens at the start of the field, so the new characters come first and the old text
    // fills the rest. For "Z" that is one character plus 59 of the old text from index 1 on, 60
    // together.
    EXPECT_EQ(b.Description(0), c.typed + initial.substr(c.removed, c.length - c.typed.size()));
    EXPECT_EQ(b.t.host.tones.size(), c.tones);
  }
}

// The maximum a user may type: the setting, else 511 where the file holds a
// description longer than 40 characters, else 40; the tone at the maximum.
TEST(BrowseLoop, TypedLengthFollowsTheSettingAndTheFile) {
  struct Case {
    const char* name;
    int setting;          // 0: none
    size_t other_length;  // of entry 1's description
    size_t initial;       // of entry 0's
    size_t typed;
    size_t length;
    size_t tones;
  } cases[] = {
      {"short file: 40", 0, 10, 0, 45, 40, 5},
      {"a 41 elsewhere: 511", 0, 41, 0, 45, 45, 0},
      {"into a 60 in a long file", 0, 10, 60, 3, 63, 0},
      {"long file stops at 511", 0, 10, 509, 4, 511, 2},
      {"setting 100", 100, 10, 0, 105, 100, 5},
      {"setting 40 in a long file", 40, 300, 0, 42, 40, 2},
      {"setting 511 in a short file", 511, 0, 500, 13, 511, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::MachineConfig config = quill_test::DefaultTestConfig();
    config.description_max = c.setting;
    Browse b(5, config);
    b.Description(0) = std::string(c.initial, 'i');
    b.Description(1) = std::string(c.other_length, 'o');
    b.Start();
    // Moves to the end of the text so that typing appends; the expected value is the old letters
    // followed by the new ones.
    b.Keys(kEnd, 1);
    b.t.host.Text(std::string(c.typed, 't'));
    b.t.host.Char(kEsc);
    b.Run();
    // A setting wins over what the file holds: 40 stays the limit beside a description of 300.
    // Without one, a description of 60 makes the limit 511, so three more characters give 63; from
    // 509, two of four fit and two sound the tone.
    EXPECT_EQ(b.Description(0).size(), c.length);
    EXPECT_EQ(b.Description(0), std::string(c.initial, 'i') + std::string(c.length - c.initial, 't'));
    EXPECT_EQ(b.t.host.tones.size(), c.tones);
  }
}

// A long description on the row being edited is held by the entry and by
// the field: no copy kept for Undo (the text moves there once it is
// edited), none per key, none to draw. One Delete, then Undo and another
// Delete: it added four times the text, now two.
TEST(BrowseLoop, ALongDescriptionBeingEditedIsNotCopiedForUndoKeysOrDrawing) {
  // 64 MB, so large that a single extra copy stands out from the program's other memory use.
  constexpr size_t kLength = 64u << 20;
  Browse b(5);
  b.Description(0) = std::string(kLength, 'd');
  b.Start();
  b.Keys(kDelete, 1);
  b.t.host.Char(kCtrlU);
  b.Keys(kDelete, 1);
  b.t.host.Char(kEsc);
  const double added = quill_test::PeakBytesAdded([&] {
    b.Run();
    const std::string& text = b.Description(0);
    // Delete, Undo and Delete must leave one character fewer than at the start. The check sits
    // inside the measured call, and a wrong text ends it through _exit, which the assertion below
    // reports as a failure.
    if (text.size() != kLength - 1 || text.find_first_not_of('d') != std::string::npos) _exit(1);  // no measure
  });
  ASSERT_GE(added, 0) << "not measured, or not edited as typed";
  // The limit is three texts, 192 MB, plus an allowance for memory that was freed but not given
  // back. The two copies expected fit under it with room to spare, a fourth would not.
  EXPECT_LT(added, 3.0 * kLength + quill_test::FreedButKept(kLength)) << added / (1 << 20) << " MB";
}

TEST(BrowseLoop, DescriptionsOnRowsNeverVisitedStayWhole) {
  Browse b(30);
  std::string long_text(90, 'L');
  // With top 0, entry 20 would stand on row 25, below the list, and three downs do not scroll. Its
  // 90 characters exceed both the 37 shown and the usual limit of 40.
  b.Description(20) = long_text;
  b.Start();
  b.Keys(kDown, 3);
  b.t.host.Char(kEsc);
  b.Run();
  EXPECT_EQ(b.Description(20), long_text);
}

}  // namespace
