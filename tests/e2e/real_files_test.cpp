// Description files as other programs leave them, through the real program
// on a terminal: Descript.ion as far2l writes it, hidden directories, names
// in two cases, lines of only another program's data, and a save that keeps
// the file's layout. Every scenario checks the files on disk afterwards.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow

std::set<std::string> Names(const TempDirectory& dir) {
  std::set<std::string> names;
  for (const auto& [name, state] : dir.Snapshot()) names.insert(name);
  return names;
}

// The listing row of a name.
int RowOf(const TempDirectory& dir, const std::string& name) {
  const std::vector<std::string> order = SearchOrder(dir);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == name) return kFirstListRow + static_cast<int>(i);
  }
  ADD_FAILURE() << name << " not listed";
  return kFirstListRow;
}

// Moves the field down to `row` and appends `text` to its description.
void AppendOn(PtyTerminal& term, int row, const std::string& text) {
  for (int r = kFirstListRow; r < row; ++r) term.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(WaitForField(term, row)) << term.Dump();
  term.Key(VTERM_KEY_END);
  term.Type(text);
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).find(text) != std::string::npos; })) << term.Dump();
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(bytes);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(PeerFiles, DescriptIonOfFar2lIsEditedAndSavedInPlace) {
  TempDirectory dir;
  dir.AddFile("notes.txt", "x");
  dir.AddFile("plan.txt", "x");
  dir.AddFile("Descript.ion", "notes.txt meeting notes\r\nplan.txt the plan\r\n");
  dir.SetDosAttribute("Descript.ion", std::string("0x2", 4));
  const int row = RowOf(dir, "plan.txt");
  StartedEditor term(dir);
  EXPECT_EQ(FieldText(term, row == kFirstListRow ? kFirstListRow + 1 : kFirstListRow).substr(0, 13), "meeting notes");
  AppendOn(term, row, " for May");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(Names(dir), (std::set<std::string>{"Descript.ion", "notes.txt", "plan.txt"})) << "no second file";
  const std::string lines[] = {"notes.txt meeting notes\r\n", "plan.txt the plan for May\r\n"};
  EXPECT_EQ(dir.ReadFile("Descript.ion"), row == kFirstListRow ? lines[1] + lines[0] : lines[0] + lines[1]);
  EXPECT_EQ(dir.DosAttribute("Descript.ion"), std::string("0x2", 4));
}

// A description file that nothing has marked hidden yet (none is, on Linux,
// before Quill's first save) is still not an entry: the list never shows it
// and Esc writes no line for it.
TEST(PeerFiles, TheDescriptionFileIsNeverListed) {
  for (const char* name : {"descript.ion", "Descript.ion", "DESCRIPT.ION"}) {
    SCOPED_TRACE(name);
    TempDirectory dir;
    dir.AddFile("notes.txt", "x");
    dir.AddFile(name, "notes.txt meeting notes\r\n");
    StartedEditor term(dir);
    EXPECT_FALSE(term.Find("DESCRIPT.ION")) << term.Dump();
    EXPECT_EQ(term.Text(kFirstListRow + 1, 1, 40), std::string(40, ' ')) << "one entry";
    // Down has no entry to go to: the x goes into the one there is.
    term.Key(VTERM_KEY_DOWN);
    term.Type("x");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells("xmeeting notes"); }))
        << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.ReadFile(name), "notes.txt xmeeting notes\r\n");
    EXPECT_EQ(dir.DosAttribute(name), std::string("0x2", 4));
  }
}

TEST(PeerFiles, EscKeepsTheLineOfAHiddenDirectory) {
  TempDirectory dir;
  dir.AddDirectory(".git");
  dir.AddFile("README", "x");
  dir.AddDescriptions(".git the repository\r\nREADME read me\r\n.config gone\r\n");
  StartedEditor term(dir);
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(dir.ReadFile("descript.ion"), "README read me\r\n.git the repository\r\n");
}

// A line no entry takes, with a description of Double Commander's form (its
// lines joined by no-break spaces, which the program holds as line breaks):
// saved after an edit of another line with every byte it had.
TEST(PeerFiles, AKeptLineOfJoinedLinesComesBackWhole) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string kept;
  } cases[] = {
      {"a hidden file's", {}, ".hidden one\xC2\xA0two\xC2\xA0three\r\n"},
      {"a further line's", {}, ".hidden one\r\n  two\xC2\xA0three\r\n"},
      {"a missing file's, kept", {"--keep-missing"}, "gone.txt caf\xC3\xA9\xC2\xA0two\r\n"},
      {"in the file's layout", {"--keep-layout"}, ".hidden one\xC2\xA0two\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    dir.AddFile("a.txt", "x");
    dir.AddFile(".hidden", "x");
    dir.AddDescriptions("a.txt caf\xC3\xA9\r\n" + c.kept);
    PtyOptions options = QuillIn(dir);
    options.args = c.args;
    StartedEditor term(options);
    AppendOn(term, kFirstListRow, "!");
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.ReadFile("descript.ion"), "a.txt caf\xC3\xA9!\r\n" + c.kept);
  }
}

TEST(PeerFiles, NamesInTwoCasesKeepTheirOwnDescriptions) {
  TempDirectory dir;
  dir.AddFile("a.txt", "x");
  dir.AddFile("A.TXT", "x");
  dir.AddDescriptions("A.TXT the upper one\r\na.txt the lower one\r\n");
  StartedEditor term(dir);
  const int lower = RowOf(dir, "a.txt"), upper = RowOf(dir, "A.TXT");
  EXPECT_EQ(term.Text(lower == kFirstListRow ? upper : lower, 43, 19),
            lower == kFirstListRow ? "the upper one      " : "the lower one      ");
  EXPECT_EQ(FieldText(term, kFirstListRow).substr(0, 13), lower == kFirstListRow ? "the lower one" : "the upper one");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  const std::string lines[] = {"a.txt the lower one\r\n", "A.TXT the upper one\r\n"};
  EXPECT_EQ(dir.ReadFile("descript.ion"), lower < upper ? lines[0] + lines[1] : lines[1] + lines[0]);
}

TEST(PeerFiles, ALineOfOnlyAnotherProgramsDataSurvivesEscAndAnEdit) {
  const std::string tail =
      "\x04"
      "A0000000000013";
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edited" : "Esc");
    TempDirectory dir;
    dir.AddFile("frmClass.frm", "x");
    dir.AddDescriptions("frmClass.frm " + tail + "\r\n");
    StartedEditor term(dir);
    EXPECT_EQ(FieldText(term, kFirstListRow), FieldCells("")) << "the tail is not shown";
    if (edit) AppendOn(term, kFirstListRow, "Main form");
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.ReadFile("descript.ion"), "frmClass.frm " + std::string(edit ? "Main form" : "") + tail + "\r\n");
  }
}

// A description of more than one line in each peer's form: shown with the
// line-feed glyph at its breaks, a break typed with Ctrl-J, and the file
// written in the entry's own form.
TEST(PeerFiles, ADescriptionOfMoreThanOneLineIsEditedInItsOwnForm) {
  const struct {
    const char* what;
    std::string file, shown, written;
  } cases[] = {
      {"far2l", "a.txt one\r\n  two\r\n", "one\u25D9  two", "a.txt one\r\n  two\r\n new\r\n"},
      {"Total Commander", "a.txt one\\ntwo\x04\xC2\r\n", "one\u25D9two", "a.txt one\\ntwo\\nnew\x04\xC2\r\n"},
      {"Double Commander", "a.txt caf\xC3\xA9\xC2\xA0two\r\n", "caf\u00E9\u25D9two",
       "a.txt caf\xC3\xA9\xC2\xA0two\xC2\xA0new\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    dir.AddFile("a.txt", "x");
    dir.AddDescriptions(c.file);
    StartedEditor term(dir);
    EXPECT_EQ(FieldText(term, kFirstListRow).substr(0, c.shown.size()), c.shown) << term.Dump();
    term.Key(VTERM_KEY_END);
    term.Raw("\n");  // Ctrl-J
    term.Type("new");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow).find("\u25D9new") != std::string::npos; }))
        << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.ReadFile("descript.ion"), c.written);
  }
}

// UTF-16 little-endian as a file holds it.
std::string Wide(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// A UTF-16 file is shown in the run's display page (Cyrillic in 866),
// edited, and written back in UTF-16 with its mark: the line not edited
// keeps its bytes, and a description of more than one line keeps its form,
// Total Commander's tail then in UTF-16 too.
TEST(PeerFiles, AUtf16FileIsEditedAndWrittenBackInUtf16) {
  const std::string mark = "\xFF\xFE";
  const std::u16string other = u"b.txt \u041A\u043E\u0442 \U0001F600\r\n";
  const struct {
    const char* what;
    std::u16string line, written;
    std::string shown;
  } cases[] = {
      {"one line", u"a.txt \u0434\u043E\u043C\r\n", u"a.txt \u0434\u043E\u043C\\nnew\u0004\u00C2\r\n",
       "\u0434\u043E\u043C"},
      {"far2l", u"a.txt one\r\n  two\r\n", u"a.txt one\r\n  two\r\n new\r\n", "one\u25D9  two"},
      {"Total Commander", u"a.txt one\\ntwo\u0004\u00C2\r\n", u"a.txt one\\ntwo\\nnew\u0004\u00C2\r\n", "one\u25D9two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    dir.AddFile("a.txt", "x");
    dir.AddFile("b.txt", "x");
    dir.AddDescriptions(mark + Wide(c.line + other));
    PtyOptions options = QuillIn(dir);
    options.args.push_back("--keep-layout");
    StartedEditor term(options);
    const int row = RowOf(dir, "a.txt");
    for (int r = kFirstListRow; r < row; ++r) term.Key(VTERM_KEY_DOWN);
    ASSERT_TRUE(WaitForField(term, row)) << term.Dump();
    EXPECT_EQ(FieldText(term, row).substr(0, c.shown.size()), c.shown) << term.Dump();
    term.Key(VTERM_KEY_END);
    term.Raw("\n");  // Ctrl-J
    term.Type("new");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).find("\u25D9new") != std::string::npos; }))
        << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir.ReadFile("descript.ion"), mark + Wide(c.written + other));
  }
}

// Esc without edits writes a UTF-16 file back byte for byte with
// --keep-layout, whatever it holds, and whole in Quill's layout.
TEST(PeerFiles, EscWritesAUtf16FileBackAsItWas) {
  TempDirectory dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) dir.AddFile(name, "x");
  const std::string file = "\xFF\xFE" +
                           Wide(
                               u"d.txt far2l\n  continued\n"
                               u"\"c.txt\" total\\ncommander\u0004\u00C2\n"
                               u"b.txt lone \xD800 surrogate, \u6F22\u5B57\n"
                               u"gone.txt kept only with the layout\n"
                               u"a.txt \u041A no end") +
                           "!";
  dir.AddDescriptions(file);
  PtyOptions options = QuillIn(dir);
  options.args.push_back("--keep-layout");
  options.args.push_back("--keep-missing");
  StartedEditor term(options);
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(dir.ReadFile("descript.ion"), file);

  // In Quill's layout: one CR LF line per entry in the listing's order,
  // the line of a name not there dropped, the odd last byte still last.
  StartedEditor again(QuillIn(dir));
  again.Raw("\x1b");
  ASSERT_TRUE(again.Ends(0, kRun)) << again.Dump();
  const std::map<std::string, std::u16string> lines = {
      {"a.txt", u"a.txt \u041A no end\r\n"},
      {"b.txt", u"b.txt lone \xD800 surrogate, \u6F22\u5B57\r\n"},
      {"c.txt", u"c.txt total\\ncommander\u0004\u00C2\r\n"},
      {"d.txt", u"d.txt far2l\r\n  continued\r\n"},
  };
  std::u16string expected;
  for (const std::string& name : SearchOrder(dir)) {
    if (lines.count(name)) expected += lines.at(name);
  }
  EXPECT_EQ(dir.ReadFile("descript.ion"), "\xFF\xFE" + Wide(expected) + "!");
}

TEST(PeerFiles, KeepLayoutChangesExactlyOneLineOfAnLfFileForOneCharacter) {
  TempDirectory dir;
  for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "my notes.txt"}) dir.AddFile(name, "x");
  dir.AddDirectory(".git");
  const std::string file =
      "gamma.txt third, listed last or not\n"
      "\"alpha.txt\" quoted though it need not be\n"
      ".git the repository\n"
      "\"my notes.txt\" shopping list\n"
      "beta.txt second\n";
  dir.AddDescriptions(file);
  PtyOptions options = QuillIn(dir);
  options.args.push_back("--keep-layout");
  StartedEditor term(options);
  AppendOn(term, RowOf(dir, "beta.txt"), "!");
  term.Raw("\x1b");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  const std::optional<std::string> written = dir.ReadFile("descript.ion");
  ASSERT_TRUE(written);
  std::string expected = file;
  expected.replace(expected.find("beta.txt second"), 15, "beta.txt second!");
  EXPECT_EQ(*written, expected);
  std::vector<std::string> before = LinesOf(file), after = LinesOf(*written);
  ASSERT_EQ(before.size(), after.size());
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
  EXPECT_EQ(changed, 1);

  // The variable does the same.
  dir.AddDescriptions(file);
  PtyOptions by_variable = QuillIn(dir);
  by_variable.env.push_back({"QUILL_KEEP_LAYOUT", "1"});
  StartedEditor again(by_variable);
  again.Raw("\x1b");
  ASSERT_TRUE(again.Ends(0, kRun)) << again.Dump();
  EXPECT_EQ(dir.ReadFile("descript.ion"), file);
}

}  // namespace
}  // namespace e2e
