// Editing sessions of the real program on real directories: the list as it
// first appears, saving with and without edits, leaving without saving,
// restoring, long descriptions, the help window, scrolling, insert and
// overwrite. Every scenario checks the screen and then the bytes on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pc_color.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/utf8.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow
// The explicit length 4 takes in the literal's terminating NUL, so the value is the four bytes
// '0', 'x', '2' and NUL. A string built from the plain literal would have three bytes and would
// not compare equal.
const std::string kHidden("0x2", 4);

// Width is counted in decoded characters, not bytes, because the box and arrow characters take
// three bytes each. The help line with the two arrows is 38 bytes but 34 columns, so padding to 37
// adds three blanks. Text that is already wide enough comes back unchanged, never cut.
std::string Padded(std::string text, std::size_t columns) {
  std::size_t shown = DecodeUtf8(text).size();
  if (shown < columns) text.append(columns - shown, ' ');
  return text;
}

// A list row as shown: the 40-column listing line, two blanks and the
// start of the description (column 80 is never written).
std::string ListRow(const std::string& listing, const std::string& description) {
  // The listing must already be exactly 40 columns, as nothing here pads it. With the two blanks
  // that leaves 37 cells for FieldCells to fill, columns 43 to 79, which makes up the 79 columns
  // that ListedRows reads.
  return listing + "  " + FieldCells(description);
}
const std::string kBlankRow(79, ' ');

// Joins the list rows into one string with a newline after each, so one comparison covers the
// whole list and a failure prints it row by row. Expected strings have to end each row the same
// way.
std::string ListedRows(const PtyTerminal& term) {
  std::string rows;
  for (int r = kFirstListRow; r <= kLastListRow; ++r) rows += term.Text(r, 1, 79) + "\n";
  return rows;
}

// Sets access and modification time alike, to the whole second. The ASSERT leaves only this
// helper: the calling test is marked as failed but runs on.
void SetTime(const TempDirectory& dir, const std::string& name, std::time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / name).c_str(), times, 0), 0);
}

// The expected rows are keyed by file name and put together in the order SearchOrder reports,
// since the order in which the directory yields its entries isn't fixed by the order of creation.
TEST(Editing, ListShowsItsFirstRowsExactly) {
  TempDirectory dir;
  dir.AddFile("letter.txt", "Dear Ann,\r\n", LocalTime(1996, 7, 14, 13, 5));
  dir.AddDirectory("music", LocalTime(1999, 12, 31, 23, 59, 58));
  dir.AddFile("midnight.log", "x", LocalTime(2001, 1, 2, 0, 7));
  dir.AddFile("empty.txt", "", LocalTime(1988, 3, 4, 12, 0));
  dir.AddFile("noon.dat", "", LocalTime(2020, 2, 29, 12, 0));
  std::filesystem::resize_file(dir.path() / "noon.dat", 4294967296ULL);  // ten digits: still in bytes
  dir.AddFile("huge.img", "");
  std::filesystem::resize_file(dir.path() / "huge.img", 21474836480ULL);  // eleven: in K
  // Resizing a file sets its modification time to now, so the times wanted in the listing can only
  // be given after the resize.
  SetTime(dir, "noon.dat", LocalTime(2020, 2, 29, 12, 0));
  SetTime(dir, "huge.img", LocalTime(2010, 6, 1, 9, 30));
  // Covers two limits at once: the name is cut to twelve characters with a » behind them, and the
  // year 2107 shows as 07, just as 2007 would.
  dir.AddFile("a-very-long-name.text", "abc", LocalTime(2107, 12, 31, 11, 58));
  dir.AddFile("caf\u00e9.txt", "ab", LocalTime(1980, 1, 1, 0, 0));
  // This file and the hidden secret.txt are there to be left out of the list. Neither has an
  // expected row, although secret.txt even has a description.
  dir.AddFile(".profile", "x");
  dir.AddFile("secret.txt", "x");
  dir.SetDosAttribute("secret.txt", std::string("0x2", 4));
  dir.AddDescriptions(
      "LETTER.TXT to Ann\r\nmusic my songs\r\n"
      "huge.img disk image of the old 486 machine, before the move\r\n"
      "secret.txt not listed\r\n");

  // Each listing is 14 columns of name, 10 of size, 6 of time, two blanks and 8 of date. A
  // ten-digit size fills its column and so touches the time; 21474836480 bytes are shown divided
  // by 1024, as 20971520K. The zero-length empty.txt is expected with <DIR> in place of a size.
  const std::map<std::string, std::string> expected = {
      {"letter.txt", ListRow("LETTER.TXT    11         1:05p  07-14-96", "to Ann")},
      {"music", ListRow("MUSIC         <DIR>     11:59p  12-31-99", "my songs")},
      {"midnight.log", ListRow("MIDNIGHT.LOG  1         12:07a  01-02-01", "")},
      {"empty.txt", ListRow("EMPTY.TXT     <DIR>     12:00p  03-04-88", "")},
      {"noon.dat", ListRow("NOON.DAT      429496729612:00p  02-29-20", "")},
      {"huge.img",
       ListRow("HUGE.IMG      20971520K  9:30a  06-01-10", "disk image of the old 486 machine, before the move")},
      {"a-very-long-name.text", ListRow("A-VERY-LONG-\u00bb 3         11:58a  12-31-07", "")},
      {"caf\u00e9.txt", ListRow("CAF\u00e9.TXT      2         12:00a  01-01-80", "")},
  };
  std::vector<std::string> order = SearchOrder(dir);
  // Guards the lookups below: at() throws for a name without an expected row, and an entry missing
  // from the order would otherwise shrink the expected list unnoticed.
  ASSERT_EQ(order.size(), expected.size());

  StartedEditor term(dir);
  std::string rows;
  for (const std::string& name : order) rows += expected.at(name) + "\n";
  // The list area has 17 rows. Those below the last entry must be blank, so eight entries leave
  // nine blank rows.
  for (std::size_t r = order.size(); r < 17; ++r) rows += kBlankRow + "\n";
  EXPECT_EQ(ListedRows(term), rows);
  for (int r = kFirstListRow; r < kFirstListRow + static_cast<int>(order.size()); ++r) {
    EXPECT_EQ(PcColors(term.CellAt(r, 1)), "15 on 0") << "row " << r;
    // The first row is left out here because the editing field is open on it, as the cursor check
    // below confirms, and the field needn't have the list's colours.
    if (r > kFirstListRow) {
      EXPECT_EQ(PcColors(term.CellAt(r, kFieldColumn)), "15 on 0") << "row " << r;
    }
  }
  EXPECT_EQ(term.CursorPosition(), std::make_pair(kFirstListRow, kFieldColumn));
  EXPECT_TRUE(TitleWindowShown(term));
  EXPECT_TRUE(StatusWindowShown(term, DosDirectory(dir), KeyLine("8")));
  term.Alt('x');
  EXPECT_TRUE(term.Ends(0, kRun));
}

// The description file is given mixed line ends, separators, letter case and leftovers, and is
// compared byte for byte with what Esc writes, though no key has edited anything.
TEST(Editing, EscWithoutEditsWritesTheFileBackInTheProgramsForm) {
  TempDirectory dir;
  for (const char* name : {"letter.txt", "b.txt", "c.txt", "d.txt", "e.txt", "my notes.txt", ".profile"})
    dir.AddFile(name, "x");
  dir.AddDirectory("Music");
  dir.AddDescriptions(
      "LETTER.TXT to Ann\r\n"
      "music my songs\n"                  // LF alone
      "\"my notes.txt\" shopping list\r"  // CR alone
      "gone.txt no such file\r\n"
      "letter.txt a second line for it\r\n"
      "c.txt\r\n"                 // no description
      ".profile shell setup\r\n"  // exists, not listed
      "d.txt  two blanks\r\n"
      "e.txt trailing   \r\n"
      "b.txt\tafter a tab\r\n",
      std::nullopt);
  // Names take the spelling on disk, so LETTER.TXT becomes letter.txt and music becomes Music. One
  // separator, blank or tab, is replaced by a single blank; a second blank belongs to the
  // description and stays, while trailing blanks go. c.txt has no description and gone.txt no
  // file, so neither has a line here.
  const std::map<std::string, std::string> lines = {
      {"letter.txt", "letter.txt to Ann\r\n"},
      {"Music", "Music my songs\r\n"},
      {"my notes.txt", "\"my notes.txt\" shopping list\r\n"},
      {"d.txt", "d.txt  two blanks\r\n"},
      {"e.txt", "e.txt trailing\r\n"},
      {"b.txt", "b.txt after a tab\r\n"},
  };
  std::string expected;
  // Lines for listed entries are expected in list order, not in the order of the old file. Entries
  // without a description are skipped.
  for (const std::string& name : SearchOrder(dir)) {
    if (lines.count(name)) expected += lines.at(name);
  }
  expected += "letter.txt a second line for it\r\n";  // kept, after the listed entries' lines
  expected += ".profile shell setup\r\n";

  StartedEditor term(dir);
  // Bit 2 of the attribute is the hidden flag. A file without the attribute passes too. Parsing
  // from c_str() stops at the NUL that the stored value may carry.
  auto attribute = dir.DosAttribute("descript.ion");
  EXPECT_TRUE(!attribute || (std::stoul(attribute->c_str(), nullptr, 16) & 2) == 0)
      << "hidden while the program runs: " << attribute->c_str();
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(dir.ReadFile("descript.ion"), expected);
  EXPECT_EQ(dir.DosAttribute("descript.ion"), kHidden);
  EXPECT_EQ(term.Find("Thank you for using Quill v1.00!"), std::make_pair(6, 1)) << term.Dump();
  EXPECT_TRUE(TerminalRestored(term));
}

// Edits the first and third entries and only passes over the second, so the saved file shows both
// that edits arrive and that an untouched description survives between them.
TEST(Editing, TwoEditedDescriptionsAreSaved) {
  DescribedFiles files({"old one", "kept as it was", ""});
  StartedEditor term(files.dir);
  // The cursor starts at the beginning of the field; without End the new text would be inserted in
  // front of "old one".
  term.Key(VTERM_KEY_END);
  term.Type(" and more");
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 5) == FieldCells("old one and more"); })) << term.Dump();
  term.Key(VTERM_KEY_DOWN);
  term.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(WaitForField(term, 7)) << term.Dump();
  term.Type("brand new");
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 7) == FieldCells("brand new"); })) << term.Dump();
  // The rows left keep what the field last drew, in the list's colours.
  EXPECT_EQ(term.Text(5, 43, 16), "old one and more");
  EXPECT_EQ(PcColors(term.CellAt(5, 43)), "15 on 0");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " old one and more\r\n" + files.order[1] +
                                                    " kept as it was\r\n" + files.order[2] + " brand new\r\n");
  EXPECT_EQ(files.dir.DosAttribute("descript.ion"), kHidden);
}

// The snapshot is taken before the program starts, and the hidden attribute of descript.ion is the
// one difference written into it. Any other change to the directory that a snapshot records makes
// the final comparison fail.
TEST(Editing, AltXAfterEditsLeavesTheFileAsItWasButHidden) {
  DescribedFiles files({"first", "", "third"}, std::nullopt);
  DirectorySnapshot before = files.dir.Snapshot();
  before["descript.ion"].dos_attribute = kHidden;
  StartedEditor term(files.dir);
  term.Type("changed ");
  term.Key(VTERM_KEY_DOWN);
  term.Type("new");
  // Waits until the second edit is on the screen, so that Alt-X is sent when there really are
  // edits to throw away.
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 6) == FieldCells("new"); })) << term.Dump();
  term.Alt('x');
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.Snapshot(), before);
  EXPECT_EQ(term.Find("Thank you for using Quill v1.00!"), std::make_pair(6, 1)) << term.Dump();
}

// Makes three kinds of change, text put in front, a character deleted and a description added to
// an empty entry, so that restoring has to undo each of them.
TEST(Editing, AltRBringsBackTheFilesDescriptionsOnEntryZero) {
  DescribedFiles files({"first", "second", ""});
  std::string file = *files.dir.ReadFile("descript.ion");
  StartedEditor term(files.dir);
  std::string initial = ListedRows(term);
  term.Type("edited ");
  term.Key(VTERM_KEY_DOWN);
  term.Key(VTERM_KEY_DEL);
  term.Key(VTERM_KEY_DOWN);
  term.Type("added");
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 7) == FieldCells("added"); })) << term.Dump();
  // Proves that the list differs from its first state. Otherwise the comparison after Alt-R could
  // succeed without anything having been restored.
  ASSERT_NE(ListedRows(term), initial);
  term.Alt('r');
  ASSERT_TRUE(term.WaitUntil([&] { return FieldOpenOn(term, 5) && ListedRows(term) == initial; }, kRun)) << term.Dump();
  EXPECT_EQ(term.CursorPosition(), std::make_pair(5, kFieldColumn));
  // The edits are gone for good: nothing of them is saved.
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), file);
}

TEST(Editing, SixtyCharacterDescriptionIsShownAndSavedWhole) {
  const std::string sixty = "A description of sixty characters, which is more than forty.";
  ASSERT_EQ(sixty.size(), 60u);
  DescribedFiles files({"short", sixty, "last"});
  PtyOptions options = QuillIn(files.dir);
  options.env.emplace_back("QUILL_DESCRIPTION_MAX", "40");  // the setting keeps long ones at their length
  StartedEditor term(options);
  // Columns 43 to 79 are 37 cells, so an unscrolled field shows the first 37 of the 60 characters.
  EXPECT_EQ(term.Text(6, 43, 37), sixty.substr(0, 37));
  term.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(WaitForField(term, 6)) << term.Dump();
  EXPECT_EQ(FieldText(term, 6), sixty.substr(0, 37));
  // End shows its last 36 characters and the place behind them.
  term.Key(VTERM_KEY_END);
  // The cursor needs a cell of its own behind the text, which leaves 36 of the 37 for characters:
  // 60 - 36 = 24 is the first one shown, and the cursor stands at 43 + 36 = 79.
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 6) == FieldCells(sixty.substr(24)); })) << term.Dump();
  EXPECT_EQ(term.CursorPosition(), std::make_pair(6, 79));
  // Full at its own length: a typed character only rings the bell.
  int bells = term.bells();
  term.Type("x");
  ASSERT_TRUE(term.WaitUntil([&] { return term.bells() > bells; })) << term.Dump();
  EXPECT_EQ(FieldText(term, 6), FieldCells(sixty.substr(24)));
  // Down and two Ups go from row 6 to 7, back to 6 and on to 5. Leaving the long entry must show
  // it from its first character again, not from where End had scrolled it.
  term.Key(VTERM_KEY_DOWN);
  term.Key(VTERM_KEY_UP);
  term.Key(VTERM_KEY_UP);
  ASSERT_TRUE(WaitForField(term, 5)) << term.Dump();
  EXPECT_EQ(term.Text(6, 43, 37), sixty.substr(0, 37));
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(files.dir.ReadFile("descript.ion"),
            files.order[0] + " short\r\n" + files.order[1] + " " + sixty + "\r\n" + files.order[2] + " last\r\n");
}

// The help window's frame (rows 6..19, columns 19..58) and text, in 15 on 5.
::testing::AssertionResult HelpShown(const PtyTerminal& term) {
  // The bar is 38 characters of three bytes each, so cutting it must be done in multiples of
  // three.
  const std::string bar = [] {
    std::string s;
    for (int i = 0; i < 38; ++i) s += "\u2500";
    return s;
  }();
  std::map<int, std::string> text = {
      {8, "Alt-R   Restore all descriptions"},
      {9, "Ctrl-U  Undo changes on current line"},
      {10, "\u2191\u2193      Move editing field up/down"},
      {12, "  Editing field uses all standard"},
      {13, "  editing command keys."},
      {15, "Alt-X   Exit without saving changes"},
      {16, "Esc     Exit and save changes"},
      {18, "     Press any key to continue"},
  };
  auto failure = ::testing::AssertionFailure();
  // The corner, the junctions and the title take 10 columns, 29 bar characters follow and the
  // other corner makes 40. The cut is 3 * 29 = 87 bytes.
  std::string top = "\u250c\u2524 Help! \u251c" + bar.substr(0, 3 * 29) + "\u2510";
  if (term.Text(6, 19, 40) != top) return failure << "top border \"" << term.Text(6, 19, 40) << "\"\n" << term.Dump();
  if (term.Text(19, 19, 40) != "\u2514" + bar + "\u2518")
    return failure << "bottom border \"" << term.Text(19, 19, 40) << "\"\n" << term.Dump();
  for (int row = 7; row <= 18; ++row) {
    // Rows without an entry in the map are expected blank. Left border, one blank, 37 columns of
    // text and right border add up to the window's 40.
    std::string line = Padded(text.count(row) ? text[row] : "", 37);
    std::string expected = "\u2502 " + line + "\u2502";
    if (term.Text(row, 19, 40) != expected)
      return failure << "row " << row << " \"" << term.Text(row, 19, 40) << "\"\n" << term.Dump();
    for (int col : {19, 21, 58}) {
      std::string colors = PcColors(term.CellAt(row, col));
      // The foreground of a blank cell can't be seen, so only the part from " on " is compared
      // there; cells with a character must match in both colours.
      if (term.CellAt(row, col).text == " " ? colors.substr(colors.find(" on ")) != " on 5" : colors != "15 on 5")
        return failure << "row " << row << " column " << col << " in " << colors;
    }
  }
  if (PcColors(term.CellAt(6, 23)) != "11 on 5") return failure << "title in " << PcColors(term.CellAt(6, 23));
  if (PcColors(term.CellAt(6, 20)) != "15 on 5") return failure << "junction in " << PcColors(term.CellAt(6, 20));
  return ::testing::AssertionSuccess();
}

TEST(Editing, HelpWindowShowsItsTextAndAKeyBringsTheListBack) {
  TempDirectory dir;
  // Twenty entries are more than the 17 list rows, so there is list text behind the whole height
  // of the window that has to come back.
  for (int i = 0; i < 20; ++i) dir.AddFile("file" + std::to_string(i) + ".txt", "x");
  std::string descriptions;
  for (const std::string& name : SearchOrder(dir))
    descriptions += name + " the description of " + name + " that runs under the help window\r\n";
  dir.AddDescriptions(descriptions);
  StartedEditor term(dir);
  term.Key(VTERM_KEY_DOWN);
  term.Key(VTERM_KEY_DOWN);
  // Moves the cursor off the field's first column on purpose. Only then does finding it at column
  // 43 after the help window show that the field was opened anew.
  term.Key(VTERM_KEY_RIGHT);
  ASSERT_TRUE(term.WaitUntil([&] { return FieldOpenOn(term, 7) && term.CursorPosition().second == 44; }))
      << term.Dump();
  ASSERT_TRUE(term.WaitSettled());
  // Screen rows count from 1 and this vector from 0, so row r is before[r - 1].
  std::vector<std::string> before;
  for (int r = 1; r <= 25; ++r) before.push_back(term.Row(r));

  term.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  ASSERT_TRUE(term.WaitUntil([&] { return static_cast<bool>(HelpShown(term)); })) << HelpShown(term).message();
  ASSERT_TRUE(term.WaitSettled());
  EXPECT_TRUE(HelpShown(term));
  // Outside the window and its shadow the list stays.
  EXPECT_EQ(term.Row(5), before[4]);
  EXPECT_EQ(term.Text(12, 1, 18), before[11].substr(0, 18));

  term.Type(" ");  // used up: it types nothing
  ASSERT_TRUE(WaitForField(term, 7)) << term.Dump();
  ASSERT_TRUE(term.WaitSettled());
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(term.Row(r), before[r - 1]) << "row " << r;
  EXPECT_EQ(term.CursorPosition(), std::make_pair(7, 43));  // the field starts afresh
  term.Alt('x');
  EXPECT_TRUE(term.Ends(0, kRun));
}

TEST(Editing, ScrollsThroughAHundredEntriesAndBack) {
  TempDirectory dir;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%03d.txt", i);
    dir.AddFile(name, "x", LocalTime(2010, 6, 1, 9, 30));
  }
  std::vector<std::string> order = SearchOrder(dir);
  ASSERT_EQ(order.size(), 100u);
  std::string descriptions;
  for (const std::string& name : order) descriptions += name + " about " + name + "\r\n";
  dir.AddDescriptions(descriptions);
  // Builds the expected row of an entry from its name alone, as size and time are the same for all
  // the files. The name padded to 14, the size's 10 columns and the 16 of time and date give the
  // 40-column listing. The cast to unsigned char is needed because toupper is undefined for
  // negative values.
  auto row_of = [&](int entry) {
    std::string upper = order[entry];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ListRow(Padded(upper, 14) + "1         " + " 9:30a  06-01-10", "about " + order[entry]);
  };
  // The top entry may be at most 83: its 17 rows end with entry 99, and a higher one would read
  // past the end of the order.
  auto rows_from = [&](int top) {
    std::string rows;
    for (int e = top; e < top + 17; ++e) rows += row_of(e) + "\n";
    return rows;
  };
  StartedEditor term(dir);
  EXPECT_EQ(ListedRows(term), rows_from(0));

  // Sends all the repeats in a single call, so the program has to cope with a burst of arrow keys
  // and not just with one at a time.
  auto press = [&](const char* key, int times) {
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += key;
    term.Raw(bytes);
  };
  struct Step {
    const char* key;
    int times;
    int field_row;
    int top_entry;
  };
  // Each step goes on from where the one before it ended, so their order matters. From entry 0, 16
  // downs reach entry 16 on row 21, one more shows entry 17 with entry 1 on top, and 82 more reach
  // entry 99 with 83 on top. The way back mirrors this.
  const Step steps[] = {
      {"\x1b[B", 16, 21, 0},   // down to the last row: no scroll yet
      {"\x1b[B", 1, 21, 1},    // the first scroll
      {"\x1b[B", 82, 21, 83},  // on the last entry
      {"\x1b[B", 3, 21, 83},   // past it: nothing moves
      {"\x1b[A", 16, 5, 83},   // up to the first row
      {"\x1b[A", 1, 5, 82},    // the first scroll back
      {"\x1b[A", 82, 5, 0},    // on entry 0
      {"\x1b[A", 2, 5, 0},
  };
  for (const Step& step : steps) {
    // Skips the escape byte, so that the trace shows a readable "[B" or "[A".
    SCOPED_TRACE(std::string(step.key + 1) + " x" + std::to_string(step.times));
    press(step.key, step.times);
    std::string rows = rows_from(step.top_entry);
    EXPECT_TRUE(term.WaitUntil([&] { return FieldOpenOn(term, step.field_row) && ListedRows(term) == rows; }, kRun))
        << ListedRows(term) << "expected\n"
        << rows;
    // In the steps where nothing should move, the wait above is met before the keys have been
    // handled. Letting the screen settle and comparing again catches a scroll that comes late or
    // goes too far.
    ASSERT_TRUE(term.WaitSettled(Millis(100)));
    EXPECT_EQ(ListedRows(term), rows);
  }
  term.Alt('x');
  EXPECT_TRUE(term.Ends(0, kRun));
}

TEST(Editing, InsertAndOverwriteShowTheirCursorShapes) {
  DescribedFiles files({"abcdef", "", ""});
  StartedEditor term(files.dir);
  // Text, cursor column, shape and visibility must hold at the same moment, as they may reach the
  // terminal one after the other. On a timeout the message gives the state found.
  auto shows = [&](const std::string& text, int column, int shape) {
    bool ok = term.WaitUntil([&] {
      return FieldText(term, 5) == FieldCells(text) && term.CursorPosition() == std::make_pair(5, column) &&
             term.modes().cursor_shape == shape && term.modes().cursor_visible;
    });
    return ok ? ::testing::AssertionSuccess()
              : ::testing::AssertionFailure() << "field \"" << FieldText(term, 5) << "\" cursor column "
                                              << term.CursorPosition().second << " shape " << term.modes().cursor_shape;
  };
  constexpr int kUnderline = VTERM_PROP_CURSORSHAPE_UNDERLINE, kBlock = VTERM_PROP_CURSORSHAPE_BLOCK;
  EXPECT_TRUE(shows("abcdef", 43, kUnderline));
  term.Type("X");
  EXPECT_TRUE(shows("Xabcdef", 44, kUnderline));
  term.Key(VTERM_KEY_INS);
  EXPECT_TRUE(shows("Xabcdef", 44, kBlock));
  // Overwrites "a" and "b", so the length stays at seven while the cursor moves from column 44 to
  // 46. End then puts it at 43 + 7 = 50, and the two appended characters take it to 52.
  term.Type("YZ");
  EXPECT_TRUE(shows("XYZcdef", 46, kBlock));
  term.Key(VTERM_KEY_END);
  term.Type("12");  // behind the end, overwrite appends
  EXPECT_TRUE(shows("XYZcdef12", 52, kBlock));
  term.Key(VTERM_KEY_HOME);
  term.Key(VTERM_KEY_INS);
  EXPECT_TRUE(shows("XYZcdef12", 43, kUnderline));
  term.Type("W");
  EXPECT_TRUE(shows("WXYZcdef12", 44, kUnderline));
  // Overwrite does not outlast the row: the next row starts in insert mode.
  term.Key(VTERM_KEY_INS);
  EXPECT_TRUE(shows("WXYZcdef12", 44, kBlock));
  term.Key(VTERM_KEY_DOWN);
  // The shape follows the screen's update in a write of its own.
  EXPECT_TRUE(term.WaitUntil([&] { return FieldOpenOn(term, 6) && term.modes().cursor_shape == kUnderline; }))
      << "shape " << term.modes().cursor_shape << "\n"
      << term.Dump();
  term.Type("ins");
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 6) == FieldCells("ins"); })) << term.Dump();
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  // The third entry never got a description, so no line is expected for it.
  EXPECT_EQ(files.dir.ReadFile("descript.ion"), files.order[0] + " WXYZcdef12\r\n" + files.order[1] + " ins\r\n");
  EXPECT_TRUE(TerminalRestored(term));
}

}  // namespace
}  // namespace e2e
