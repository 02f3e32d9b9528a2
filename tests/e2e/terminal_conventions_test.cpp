// The conventions of the terminals users have: xterm's Meta modes asked for
// and put back, Meta sent as an 8-bit character, the cursor's own shape put
// back from the terminfo, terminal types that cannot be driven, a Latin-1
// locale, and leaving from the notice that the terminal is too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "e2e/support/editor_screen.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/private_modes.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow
constexpr int kMetaSendsEscape = 1036, kAltSendsEscape = 1039;

TEST(TerminalConventions, XtermMetaSendsEscapeWhileQuillRunsAndComesBackAfter) {
  // Whatever the user had, set or not, is what the terminal has again.
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "set before" : "reset before");
    TempDirectory dir;
    AddSomeFiles(dir);
    PtyTerminal term(QuillIn(dir, "5.51"));
    ASSERT_TRUE(term.WaitForText("LETTER.TXT", kRun)) << term.Dump();
    const PrivateModes initial = {{kMetaSendsEscape, before}, {kAltSendsEscape, before}};
    PrivateModes running = PrivateModesAfter(term.Transcript(), initial);
    EXPECT_TRUE(running[kMetaSendsEscape]);
    EXPECT_TRUE(running[kAltSendsEscape]);
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    PrivateModes after = PrivateModesAfter(term.Transcript(), initial);
    EXPECT_EQ(after[kMetaSendsEscape], before);
    EXPECT_EQ(after[kAltSendsEscape], before);
  }
}

// A terminal that ignores the request and still sends Meta as the 8-bit
// byte: a byte that begins no UTF-8 character is Alt with the byte less 128;
// a whole UTF-8 character is that character.
TEST(TerminalConventions, EightBitMetaIsAltAndAUtf8CharacterIsTyped) {
  struct Case {
    const char* name;
    std::string edit;  // typed first, until the field shows it
    std::string bytes;
    bool ends;          // the run ends without saving (Alt-X)
    std::string field;  // else: what the field then shows
  } cases[] = {
      {"Alt-x as 0xF8", "", "\xf8", true, ""},
      {"Alt-X as 0xD8", "", "\xd8", true, ""},
      {"o grave typed in UTF-8", "", "\xc3\xb2", false, "\u00f2first"},
      {"Alt-r as 0xF2: the edit is undone", "Q", "\xf2", false, "first"},
      {"a cut-off UTF-8 character, then a letter", "", "\xc3z", false, "zfirst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescribedFiles d({"first", "second"});
    DirectorySnapshot before = d.dir.Snapshot();
    StartedEditor term(d.dir);
    if (!c.edit.empty()) {
      term.Raw(c.edit);
      ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells(c.edit + "first"); }, kRun))
          << term.Dump();
    }
    term.Raw(c.bytes);
    if (c.ends) {
      EXPECT_TRUE(term.Ends(0, kRun)) << term.Dump();
      EXPECT_TRUE(term.Find("Thank you for using Quill v1.00!")) << term.Dump();
      EXPECT_EQ(d.dir.Snapshot(), before);
      continue;
    }
    EXPECT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells(c.field); }, kRun))
        << term.Dump();
    term.Alt('x');
    EXPECT_TRUE(term.Ends(0, kRun));
  }
}

// The cursor shape sequences (DECSCUSR) in the output, in order.
std::vector<std::string> CursorShapes(const std::string& output) {
  static const std::regex decscusr("\x1b\\[[0-9]* q");
  std::vector<std::string> shapes;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), decscusr); it != std::sregex_iterator(); ++it)
    shapes.push_back(it->str());
  return shapes;
}

// The terminfo's own reset of the cursor's shape.
std::string TerminfoCursorReset(const std::string& type) {
  PipedRun run = RunPiped({"tput", "-T", type, "Se"});
  return run.status.exited && run.status.code == 0 ? run.out : std::string();
}

TEST(TerminalConventions, TheCursorGetsItsOwnShapeBackFromTheTerminfo) {
  struct Case {
    const char* term;
    bool shapes;  // its terminfo declares cursor shapes (Ss, Se)
  } cases[] = {{"xterm-256color", true}, {"tmux-256color", true}, {"screen", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    DescribedFiles d({"first"});
    StartedEditor term(QuillWithTerm(d.dir, c.term));
    term.Key(VTERM_KEY_INS);  // overwrite: a block cursor
    ASSERT_TRUE(term.WaitSettled());
    EXPECT_EQ(CursorShapes(term.Transcript()).empty(), !c.shapes);
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun));
    EXPECT_TRUE(TerminalRestored(term));
    std::vector<std::string> shapes = CursorShapes(term.Transcript());
    if (c.shapes) {
      // The last word is the terminfo's Se (a steady block for these), not
      // DECSCUSR 0, which leaves xterm's cursor blinking.
      std::string reset = TerminfoCursorReset(c.term);
      ASSERT_FALSE(reset.empty());
      ASSERT_FALSE(shapes.empty());
      EXPECT_EQ(shapes.back(), reset);
      EXPECT_EQ(std::count(shapes.begin(), shapes.end(), "\x1b[0 q"), 0);
    } else {
      EXPECT_TRUE(shapes.empty()) << shapes.front();
    }
  }
}

TEST(TerminalConventions, ATypeThatCannotPlaceTheCursorIsRefused) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
    std::string message;
  } cases[] = {
      {"dumb", "dumb", "quill: the terminal type \"dumb\" cannot place the cursor"},
      {"unknown", "no-such-terminal", "quill: the terminal type \"no-such-terminal\" is not known here"},
      {"unset", std::nullopt, "quill: TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    AddSomeFiles(dir);
    DirectorySnapshot before = dir.Snapshot();
    PtyOptions options = QuillIn(dir, "5.51");
    options.env.emplace_back("TERM", c.term);
    PtyTerminal term(options);
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status) << term.Dump();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 2);
    EXPECT_TRUE(term.Find(c.message)) << term.Dump();
    EXPECT_EQ(term.Transcript().find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(TerminalRestored(term));
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

TEST(TerminalConventions, AnUnknownXtermTypeIsDrivenAsXtermAndSaysSo) {
  TempDirectory dir;
  AddSomeFiles(dir);
  PtyOptions options = QuillIn(dir, "5.51");
  options.env.emplace_back("TERM", "xterm-no-such-variant");
  PtyTerminal term(options);
  ASSERT_TRUE(term.WaitForText("LETTER.TXT", kRun)) << term.Dump();
  term.Alt('x');
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  // Still there on the normal screen after the run.
  EXPECT_TRUE(term.Find("quill: unknown terminal type \"xterm-no-such-variant\"; driven as \"xterm\"")) << term.Dump();
  EXPECT_TRUE(term.Find("Thank you for using Quill v1.00!")) << term.Dump();
}

bool ShowsSizeNotice(const PtyTerminal& term) {
  return term.Find("Quill needs a terminal of at least 80x24").has_value();
}

// Every cell of the terminal's row `row` of `a` as `b` shows its row
// `row + shift`: glyphs and colours.
bool SameRows(const PtyTerminal& a, const PtyTerminal& b, int shift, std::string& diff) {
  for (int row = 1; row <= a.rows() && row + shift <= b.rows(); ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell x = a.CellAt(row, col), y = b.CellAt(row + shift, col);
      if (x.text != y.text || x.fg.index != y.fg.index || x.bg.index != y.bg.index || x.fg.kind != y.fg.kind ||
          x.bg.kind != y.bg.kind) {
        diff = "row " + std::to_string(row) + " column " + std::to_string(col) + ":\n" + a.Dump() + "\n" + b.Dump();
        return false;
      }
    }
  }
  return true;
}

// An 80x24 terminal shows the screen's rows 2 to 25 (row 1 holds only the
// title frame's top edge): the same as 80x25 one row up, through typing,
// scrolling, the mouse and resizes between the two; the notice only below.
TEST(TerminalConventions, EightyByTwentyFourShowsAllButTheTopRow) {
  TempDirectory dir;
  for (int i = 0; i < 30; ++i) dir.AddFile("file" + std::to_string(100 + i) + ".txt", "x");
  dir.AddDescriptions("file101.txt one\r\nfile129.txt last\r\n");
  StartedEditor full(QuillIn(dir, "5.51"), {.settled = true});
  PtyTerminal small(QuillIn(dir, "5.51", 24, 80));
  ASSERT_TRUE(WaitForField(small, kFirstListRow - 1)) << small.Dump();
  ASSERT_FALSE(ShowsSizeNotice(small));
  std::string diff;
  // Both terminals read on until they agree.
  auto agree = [&](int shift) {
    return small.WaitUntil(
        [&] {
          full.Pump(Millis(1));
          return SameRows(small, full, shift, diff);
        },
        Millis(3000));
  };
  // full_done: the full terminal shows the act done.
  auto both = [&](const std::function<void(PtyTerminal&, int)>& act, const std::function<bool()>& full_done) {
    act(full, 0);
    act(small, -1);
    EXPECT_TRUE(full.WaitUntil(full_done)) << full.Dump();
    EXPECT_TRUE(agree(1)) << diff;
    EXPECT_EQ(small.CursorPosition().first, full.CursorPosition().first - 1);
    EXPECT_EQ(small.CursorPosition().second, full.CursorPosition().second);
  };
  both([](PtyTerminal& t, int) { t.Type("typed"); },
       [&] { return FieldText(full, kFirstListRow).rfind("typed", 0) == 0; });
  // Down past the last list row: the list scrolls.
  both(
      [](PtyTerminal& t, int) {
        for (int i = 0; i < 20; ++i) t.Key(VTERM_KEY_DOWN);
      },
      [&] { return full.Find("FILE129.TXT") == std::nullopt && FieldOpenOn(full, kLastListRow); });
  // A click on the screen's row 9 (the small terminal's row 8).
  both([](PtyTerminal& t, int shift) { t.Click(9 + shift, 10); }, [&] { return FieldOpenOn(full, 9); });
  // Grown to 25 rows the small one shows every row; shrunk again, 24.
  small.Resize(25, 80);
  EXPECT_TRUE(agree(0)) << diff;
  small.Resize(24, 80);
  EXPECT_TRUE(agree(1)) << diff;
  small.Resize(23, 80);
  EXPECT_TRUE(small.WaitUntil([&] { return ShowsSizeNotice(small); }, kRun)) << small.Dump();
  EXPECT_TRUE(small.Find("Alt-X, F10 or Ctrl-C leaves without saving.")) << small.Dump();
  small.Resize(24, 80);
  EXPECT_TRUE(agree(1)) << diff;
  for (PtyTerminal* t : {static_cast<PtyTerminal*>(&full), &small}) {
    t->Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    EXPECT_TRUE(t->Ends(0, kRun)) << t->Dump();
  }
}

// The cursor takes the colour of the text in its cell, as the PC's does
// (black in the light grey field), where the terminal can be told (the
// terminfo's Cs, or xterm's OSC 12 in the rest of its family), and the
// terminal's own colour comes back at the end (Cr, OSC 112).
TEST(TerminalConventions, TheCursorTakesItsCellsTextColourWhereTheTerminalCanBeTold) {
  struct Case {
    const char* term;
    bool told;
  } cases[] = {{"xterm-256color", true}, {"rxvt-unicode-256color", true}, {"screen", false}, {"linux", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    DescribedFiles d({"first"});
    PtyTerminal term(QuillWithTerm(d.dir, c.term));
    ASSERT_TRUE(WaitForField(term, kFirstListRow)) << term.Dump();
    const std::string black = "\x1b]12;rgb:00/00/00\x07", reset = "\x1b]112\x07";
    EXPECT_EQ(term.Transcript().find(black) != std::string::npos, c.told);
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    const std::string& all = term.Transcript();
    if (c.told) {
      EXPECT_GT(all.rfind(reset), all.rfind(black)) << "the colour is put back at the end";
    } else {
      EXPECT_EQ(all.find("\x1b]12;"), std::string::npos);
      EXPECT_EQ(all.find(reset), std::string::npos);
    }
  }
}

// Keys typed right after a resize are kept: after a shrink below the
// smallest size and a grow back (typed before the program has read the
// grow), and in a storm of resizes.
TEST(TerminalConventions, AKeyTypedRightAfterAResizeIsKept) {
  DescribedFiles d({""});
  StartedEditor term(d.dir, {.settled = true});
  std::string typed;
  for (int i = 0; i < 20; ++i) {
    term.Resize(20, 70);
    ASSERT_TRUE(term.WaitUntil([&] { return ShowsSizeNotice(term); }, kRun)) << term.Dump();
    term.Resize(25, 80);
    typed += static_cast<char>('a' + i);
    term.Type(typed.substr(typed.size() - 1));
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells(typed); }, kRun))
        << "trial " << i << "\n"
        << term.Dump();
  }
  for (int i = 0; i < 15; ++i) {
    term.Resize(24 + i % 4, 80 + 3 * (i % 5));
    typed += static_cast<char>('A' + i);
    term.Type(typed.substr(typed.size() - 1));
  }
  term.Resize(25, 80);
  EXPECT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells(typed); }, kRun)) << term.Dump();
  term.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " " + typed + "\r\n");
}

TEST(TerminalConventions, AltXAndCtrlCLeaveTheSizeNoticeWithoutSaving) {
  struct Key {
    const char* name;
    std::string bytes;
  } keys[] = {{"Alt-X", "\x1bx"}, {"Ctrl-C", "\x03"}, {"Alt-X as 8-bit Meta", "\xf8"}};
  for (bool mid_run : {false, true}) {
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(key.name) + (mid_run ? " after a shrink" : " at the start"));
      TempDirectory dir;
      AddSomeFiles(dir);
      DirectorySnapshot before = dir.Snapshot();
      PtyTerminal term(QuillIn(dir, "5.51", mid_run ? 25 : 20, mid_run ? 80 : 70));
      if (mid_run) {
        // The attach made descript.ion a plain file; the end hides it again.
        ASSERT_TRUE(term.WaitForText("LETTER.TXT", kRun)) << term.Dump();
        term.Raw("edited");
        term.Resize(20, 70);
      }
      ASSERT_TRUE(term.WaitUntil([&] { return ShowsSizeNotice(term); }, kRun)) << term.Dump();
      if (key.bytes[0] != '\x03') {
        // Esc would save: it stays ignored on a screen the user cannot see.
        // (Not before Ctrl-C: an Esc the program has not read yet would make
        // Alt-Ctrl-C of it.)
        term.Raw("\x1b");
        ASSERT_TRUE(term.WaitSettled(Millis(200)));
        ASSERT_TRUE(term.Running());
      }
      term.Raw(key.bytes);
      auto status = term.WaitExit(kRun);
      ASSERT_TRUE(status) << term.Dump();
      EXPECT_TRUE(status->exited);
      EXPECT_EQ(status->code, 0);
      EXPECT_TRUE(TerminalRestored(term));
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }
}

// A locale of Latin-1 generated for the test (the system may have none).
std::optional<std::filesystem::path> Latin1Locale(const TempDirectory& where) {
  std::filesystem::path dir = where.path() / "locales";
  std::filesystem::create_directory(dir);
  PipedRun run = RunPiped({"localedef", "-i", "en_US", "-f", "ISO-8859-1", (dir / "en_US.ISO-8859-1").string()}, {}, "",
                          "", std::chrono::milliseconds(60000));
  if (run.timed_out || !std::filesystem::exists(dir / "en_US.ISO-8859-1")) return std::nullopt;
  return dir;
}

TEST(TerminalConventions, ALatin1LocaleGetsItsOwnCharactersAndTheLineGraphics) {
  TempDirectory locales;
  std::optional<std::filesystem::path> locale = Latin1Locale(locales);
  ASSERT_TRUE(locale) << "localedef could not make en_US.ISO-8859-1 (Debian package locales)";
  TempDirectory dir;
  dir.AddFile("letter.txt", "Dear Ann,\r\n");
  // Code page 437: 82h is e acute, F8h the degree sign.
  dir.AddDescriptions("LETTER.TXT caf\x82 at 20\xf8\r\n");
  PtyOptions options = QuillIn(dir, "5.51");
  options.utf8 = false;
  options.env.emplace_back("LC_ALL", "en_US.ISO-8859-1");
  options.env.emplace_back("LOCPATH", locale->string());
  StartedEditor term(options, {.settled = true});

  // Latin-1 has these characters: they go out as its own bytes.
  EXPECT_EQ(FieldText(term, kFirstListRow), FieldCells("caf\u00e9 at 20\u00b0"));
  // The frames' double lines are the alternate set's lines.
  EXPECT_EQ(term.Text(1, 1, 3), "\u250c\u2500\u2500");
  EXPECT_EQ(term.Text(2, 1, 1), "\u2502");
  EXPECT_EQ(term.Text(25, 80, 1), "\u2518");
  // Neither Latin-1 nor xterm's alternate set has the arrows.
  EXPECT_EQ(term.Text(24, 3, 20), "4DOS v5.51 - ?? move");
  EXPECT_EQ(term.Transcript().find("\xe2\x95"), std::string::npos) << "UTF-8 went out";

  // A Latin-1 byte typed is its character, saved in code page 437.
  term.Raw("\xe9");
  EXPECT_TRUE(
      term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells("\u00e9caf\u00e9 at 20\u00b0"); }, kRun))
      << term.Dump();
  term.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  EXPECT_EQ(dir.ReadFile("descript.ion"),
            "letter.txt \x82"
            "caf\x82 at 20\xf8\r\n");
}

}  // namespace
}  // namespace e2e
