// The keys as real terminals send them: every key of the field's table in
// the byte forms of xterm, VTE (gnome-terminal) and tmux, under the terminal
// types those set; and input the table does not know, or more of it than
// the screen can follow, which must leave no trace but what the table says.
#include <gtest/gtest.h>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pc_color.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);
// Longer than the program waits after Esc for the rest of a key.
constexpr Millis kAfterEscape(80);

std::vector<std::string> ScreenRows(const PtyTerminal& term) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(term.Row(r));
  return rows;
}

// The screen is `base` but for the field's cells on `row`, which show
// `text`; the field is open there with the cursor in `column`.
bool Shows(const PtyTerminal& term, const std::vector<std::string>& base, int row, const std::string& text,
           int column) {
  if (!FieldOpenOn(term, row) || term.CursorPosition() != std::make_pair(row, column)) return false;
  if (FieldText(term, row) != FieldCells(text)) return false;
  for (int r = 1; r <= 25; ++r) {
    if (r == row ? term.Text(r, 1, 42) != base[r - 1].substr(0, 42) : term.Row(r) != base[r - 1]) return false;
  }
  return true;
}

std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27)
      out += "\\e";
    else if (c < 32 || c == 127)
      out.append("^").append(std::to_string(c));
    else
      out += static_cast<char>(c);
  }
  return out;
}

struct KeyCase {
  const char* key;
  std::string setup;  // brought into the case's start, in the plain forms
  std::string bytes;
  int row;  // then the field is on this row, showing text with the cursor in column
  std::string text;
  int column;
  int shape = 0;  // the cursor's shape, where the case is about it
};

// Each case starts on entry 0 ("abcdef"), the cursor on its first character.
const KeyCase kKeyCases[] = {
    {"Home", "\x1b[C\x1b[C", "\x1b[H", 5, "abcdef", 43},
    {"Home", "\x1b[C\x1b[C", "\x1bOH", 5, "abcdef", 43},
    {"Home", "\x1b[C\x1b[C", "\x1b[1~", 5, "abcdef", 43},
    {"End", "", "\x1b[F", 5, "abcdef", 49},
    {"End", "", "\x1bOF", 5, "abcdef", 49},
    {"End", "", "\x1b[4~", 5, "abcdef", 49},
    {"Delete", "\x1b[C", "\x1b[3~", 5, "acdef", 44},
    {"Insert", "", "\x1b[2~X", 5, "Xbcdef", 44, VTERM_PROP_CURSORSHAPE_BLOCK},
    {"Ctrl-End", "\x1b[C\x1b[C\x1b[C", "\x1b[1;5F", 5, "abc", 46},
    {"Backspace", "\x1b[C\x1b[C", "\x7f", 5, "acdef", 44},
    {"Backspace", "\x1b[C\x1b[C", "\x08", 5, "acdef", 44},
    {"Right", "", "\x1b[C", 5, "abcdef", 44},
    {"Right", "", "\x1bOC", 5, "abcdef", 44},
    {"Left", "\x1b[C\x1b[C", "\x1b[D", 5, "abcdef", 44},
    {"Left", "\x1b[C\x1b[C", "\x1bOD", 5, "abcdef", 44},
    {"Down", "", "\x1b[B", 6, "second", 43},
    {"Down", "", "\x1bOB", 6, "second", 43},
    {"Up", "\x1b[B", "\x1b[A", 5, "abcdef", 43},
    {"Up", "\x1b[B", "\x1bOA", 5, "abcdef", 43},
    {"Enter", "", "\r", 6, "second", 43},
    {"Ctrl-U", "\x1b[CQ\x1b[C", "\x15", 5, "abcdef", 43, VTERM_PROP_CURSORSHAPE_UNDERLINE},
    {"typed", "", "\xc3\xa9", 5, "\u00e9abcdef", 44, VTERM_PROP_CURSORSHAPE_UNDERLINE},  // é is in code page 437
};

TEST(Keys, EveryKeyInEveryFormUnderEveryTerminalType) {
  for (const char* type : {"xterm-256color", "tmux-256color", "screen"}) {
    SCOPED_TRACE(std::string("TERM=") + type);
    DescribedFiles d({"abcdef", "second", "third"});
    StartedEditor term(QuillWithTerm(d.dir, type), {.settled = true});
    const std::vector<std::string> base = ScreenRows(term);
    // screen's terminfo declares no cursor shapes: the cursor keeps the
    // terminal's own.
    const int shape_kept = VTERM_PROP_CURSORSHAPE_BLOCK;
    const bool shapes = std::string(type) != "screen";
    for (const KeyCase& c : kKeyCases) {
      SCOPED_TRACE(std::string(c.key) + " as " + Visible(c.bytes));
      term.Raw(c.setup);
      term.Raw(c.bytes);
      EXPECT_TRUE(term.WaitUntil(
          [&] {
            return Shows(term, base, c.row, c.text, c.column) &&
                   (c.shape == 0 || term.modes().cursor_shape == (shapes ? c.shape : shape_kept));
          },
          Millis(3000)))
          << "cursor " << term.CursorPosition().first << "," << term.CursorPosition().second << " shape "
          << term.modes().cursor_shape << "\n"
          << term.Dump();
      // Back to the start: undo the row's edits, then to entry 0.
      term.Raw("\x15\x1b[A");
      ASSERT_TRUE(term.WaitUntil([&] { return Shows(term, base, 5, "abcdef", 43); }, Millis(3000))) << term.Dump();
    }
    for (const char* f1 : {"\x1bOP", "\x1b[11~"}) {
      SCOPED_TRACE(std::string("F1 as ") + Visible(f1));
      term.Raw(f1);
      EXPECT_TRUE(term.WaitForText("Press any key to continue", Millis(3000))) << term.Dump();
      term.Raw("z");  // closes the window, types nothing
      EXPECT_TRUE(term.WaitUntil([&] { return Shows(term, base, 5, "abcdef", 43); }, Millis(3000))) << term.Dump();
    }
    term.Alt('x');
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(d.dir.ReadFile("descript.ion"),
              d.order[0] + " abcdef\r\n" + d.order[1] + " second\r\n" + d.order[2] + " third\r\n");
  }
}

TEST(Keys, UnknownKeysAndBrokenSequencesLeaveNoTrace) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"F5", "\x1b[15~"},
      {"F12", "\x1b[24~"},
      {"F3 as SS3", "\x1bOR"},
      {"PgUp", "\x1b[5~"},
      {"PgDn", "\x1b[6~"},
      {"Ctrl-Up", "\x1b[1;5A"},
      {"Shift-Tab", "\x1b[Z"},
      {"Alt-q", "\x1bq"},
      {"Alt-1",
       "\x1b"
       "1"},
      {"Alt-Enter", "\x1b\r"},
      {"Esc [ alone", "\x1b["},
      {"Esc O alone (Alt-O)", "\x1bO"},
      {"Esc [ 99 ~", "\x1b[99~"},
      {"Esc [ with parameters, cut off", "\x1b[1;5"},
      {"a sequence too long to be a key", "\x1b[" + std::string(40, '1') + "~"},
      {"Tab", "\t"},
      {"Ctrl-A", "\x01"},
      {"NUL", std::string(1, '\0')},
      {"a broken UTF-8 byte", "\xc3"},
      // Clicks on a blank row: reported or not, they move nothing.
      {"an SGR mouse click", "\x1b[<0;50;12M\x1b[<0;50;12m"},
      {"an X10 mouse click", "\x1b[M R,\x1b[M#R,"},
      {"an OSC answer", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
  };
  DescribedFiles d({"abcdef", "second", ""});
  StartedEditor term(d.dir, {.settled = true});
  const std::vector<std::string> base = ScreenRows(term);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + Visible(c.bytes));
    term.Raw(c.bytes);
    term.Pump(kAfterEscape);
    // A marker after the key shows where the cursor is and that nothing came before it.
    term.Raw("#");
    EXPECT_TRUE(term.WaitUntil([&] { return Shows(term, base, 5, "#abcdef", 44); }, Millis(3000)))
        << "field \"" << FieldText(term, 5) << "\"\n"
        << term.Dump();
    term.Raw("\x15");
    ASSERT_TRUE(term.WaitUntil([&] { return Shows(term, base, 5, "abcdef", 43); }, Millis(3000))) << term.Dump();
  }
  term.Raw("\x1b");
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status) << term.Dump();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " abcdef\r\n" + d.order[1] + " second\r\n");
}

TEST(Keys, PasteOfTenThousandCharactersStopsAtTheMaximumLength) {
  DescribedFiles d({"abcdef", "second", ""});
  StartedEditor term(d.dir);
  term.Raw("\x1b[B\x1b[B");
  ASSERT_TRUE(WaitForField(term, 7)) << term.Dump();
  ASSERT_TRUE(term.WaitSettled());
  const std::vector<std::string> base = ScreenRows(term);
  std::string paste;
  for (int i = 0; i < 10000; ++i) paste += static_cast<char>('a' + i % 26);

  auto start = Clock::now();
  term.Paste(paste);
  // 40 characters typed: the view has scrolled to show the last 36 and the place behind them.
  EXPECT_TRUE(term.WaitUntil([&] { return Shows(term, base, 7, paste.substr(4, 36), 79); }, kRun))
      << "field \"" << FieldText(term, 7) << "\"\n"
      << term.Dump();
  ASSERT_TRUE(term.WaitSettled(Millis(300), kRun));
  double digest_s = std::chrono::duration<double>(Clock::now() - start).count();
  RecordProperty("paste_seconds", std::to_string(digest_s));
  RecordProperty("paste_bells", term.bells());
  std::printf("paste of 10000 characters: taken in %.3f s, %d bells\n", digest_s, term.bells());
  EXPECT_TRUE(Shows(term, base, 7, paste.substr(4, 36), 79)) << term.Dump();
  EXPECT_GE(term.bells(), 1);
  EXPECT_LT(term.bells(), 1000);
  // Still answering at once.
  auto latency = term.Latency([&] { term.Key(VTERM_KEY_HOME); });
  ASSERT_TRUE(latency);
  EXPECT_LT(*latency, Millis(500));
  EXPECT_TRUE(term.WaitUntil([&] { return Shows(term, base, 7, paste.substr(0, 37), 43); })) << term.Dump();
  term.Raw("\x1b");
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status) << term.Dump();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(d.dir.ReadFile("descript.ion"),
            d.order[0] + " abcdef\r\n" + d.order[1] + " second\r\n" + d.order[2] + " " + paste.substr(0, 40) + "\r\n");
}

// A paste with line breaks goes into the current field as its text (the
// terminal brackets it): its line ends become the field's line breaks, a tab
// a blank; no line end acts as Enter, so the following rows keep theirs.
TEST(Keys, APasteWithLineBreaksGoesIntoTheCurrentField) {
  DescribedFiles d({"first", "second", "third"});
  StartedEditor term(d.dir, {.settled = true});
  term.Paste("one\ntwo\r\nthree\tfour\rfive ");
  ASSERT_TRUE(term.WaitSettled(Millis(300), kRun));
  EXPECT_TRUE(FieldOpenOn(term, kFirstListRow)) << term.Dump();
  // Typed keys after it are keys again.
  term.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(WaitForField(term, kFirstListRow + 1)) << term.Dump();
  term.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  // The line breaks as the file keeps a description of several lines (an
  // escaped \n each, the ^D and C2h mark at its end), the rows after it as
  // they were.
  EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " one\\ntwo\\nthree four\\nfive first\x04\xC2\r\n" +
                                                d.order[1] + " second\r\n" + d.order[2] + " third\r\n");
}

// Alt-X after a flood of keys that each cost the program work (row moves):
// it leaves without the moves queued before it being made one by one.
TEST(Keys, AltXIsNotHeldUpBehindAFloodOfKeys) {
  DescribedFiles d({"abcdef", "second", "third"});
  DirectorySnapshot before = d.dir.Snapshot();
  StartedEditor term(d.dir, {.settled = true});
  constexpr int kMoves = 4000;
  std::string flood;
  for (int i = 0; i < kMoves / 2; ++i) flood += "\x1b[B\x1b[A";
  PtyTerminal::Mark mark = term.MarkOutput();
  term.Raw(flood + "\x1bx");
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  // Down and back up write some 20 bytes (all of them: 43 KB): most of the
  // moves were never made.
  std::printf("%zu bytes written after a flood of %d row moves and Alt-X\n", term.BytesSince(mark), kMoves);
  EXPECT_LT(term.BytesSince(mark), 2u * kMoves);
  EXPECT_EQ(d.dir.Snapshot(), before);
}

TEST(Keys, TonesFasterThanTheScreenRingTheBellOncePerUpdate) {
  const std::string forty = "A description of exactly forty letters..";
  ASSERT_EQ(forty.size(), 40u);
  DescribedFiles d({forty, "", ""});
  StartedEditor term(d.dir, {.settled = true});
  const std::vector<std::string> base = ScreenRows(term);
  ASSERT_EQ(term.bells(), 0);
  term.Raw(std::string(50, 'x'));  // one write
  ASSERT_TRUE(term.WaitUntil([&] { return term.bells() > 0; })) << term.Dump();
  ASSERT_TRUE(term.WaitSettled(Millis(300)));
  std::printf("50 characters into a full field: %d bells\n", term.bells());
  EXPECT_LE(term.bells(), 10);
  EXPECT_TRUE(Shows(term, base, 5, forty, 43)) << term.Dump();
  term.Raw("\x1b");
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status) << term.Dump();
  EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " " + forty + "\r\n");
}

}  // namespace
}  // namespace e2e
