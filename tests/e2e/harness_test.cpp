// The harness itself, against small shell programs whose output and input
// are known to the byte: if these fail, no end-to-end result means anything.
#include <gtest/gtest.h>
#include <signal.h>

#include <gtest/gtest-spi.h>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pc_color.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/tmux_session.h"

namespace e2e {
namespace {

// Drives small sh scripts on a pseudo-terminal and compares what the harness reports with values
// worked out by hand. Shell runs a script through /bin/sh -c, on 25 by 80 cells unless told
// otherwise. A test then usually waits for a marker the script prints once it is ready, and only
// after that sends input, resizes or measures. Scripts that must stay alive while they are
// inspected end in a sleep or in cat. The later tests check the other helpers in the same spirit:
// the editor start, the temporary directory, piped runs and tmux.
PtyTerminal Shell(const std::string& script, int rows = 25, int cols = 80) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.rows = rows;
  options.cols = cols;
  return PtyTerminal(options);
}

// Reads `count` bytes in raw mode and shows them as hex on the screen.
std::string EchoHex(const std::string& setup, int count) {
  // Raw mode comes before "ready", so a test that waits for that word cannot send bytes the tty
  // would still echo or hold for a line end. The setup goes out ahead of "ready" too, so its modes
  // are in force by then. It is part of printf's format: escapes are written in octal, and a
  // percent sign would be taken as a conversion.
  return "stty raw -echo; printf '" + setup + "ready\\r\\n'; head -c " + std::to_string(count) +
         " | od -An -tx1 | tr -d ' \\n'; printf '\\r\\nend\\r\\n'; sleep 5";
}

TEST(Harness, ScreenCellsCursorAndModes) {
  PtyTerminal term = Shell(
      "printf '\\033[?1049h\\033[?25l\\033[4 q\\033[?1003h"
      "\\033[1;5;38;5;87;48;5;19mA\\033[0;7;31;44m\\342\\206\\221\\033[0;1m\\033[3;10H'; sleep 5");
  // The cursor move is the last thing printed, so once it shows, every cell and mode before it has
  // been applied.
  ASSERT_TRUE(term.WaitUntil([&] { return term.CursorPosition() == std::make_pair(3, 10); })) << term.Dump();

  Cell a = term.CellAt(1, 1);
  EXPECT_EQ(a.text, "A");
  EXPECT_EQ(a.fg.kind, Color::kIndexed);
  EXPECT_EQ(a.fg.index, 87);
  // Palette entry 87 is 16 + 1*36 + 5*6 + 5, a light cyan, which is 11 in PC numbering; 19 is 16 +
  // 3, a plain blue, PC colour 1.
  EXPECT_EQ(PcColor(a.fg), 11);
  EXPECT_EQ(PcColor(a.bg), 1);
  EXPECT_TRUE(a.bold);
  EXPECT_TRUE(a.blink);
  Cell arrow = term.CellAt(1, 2);
  EXPECT_EQ(arrow.text, "\u2191");
  EXPECT_TRUE(arrow.reverse);
  // PC numbers swap red and blue against ANSI: 31 becomes 4 and 44 becomes 1, and reverse then
  // turns "4 on 1" round.
  EXPECT_EQ(PcColors(arrow), "1 on 4");  // ANSI red on blue, reversed
  // Nothing was printed in this cell, and a default background has no PC colour, hence -1.
  EXPECT_EQ(PcColor(term.CellAt(1, 3).bg), -1);
  EXPECT_EQ(term.Text(1, 1, 3), "A\u2191 ");
  EXPECT_EQ(term.Find("\u2191"), std::make_pair(1, 2));

  // The final "0;1" is followed by no text, so it shows only in the pen: bold set, blink and
  // colours reset.
  EXPECT_TRUE(term.Pen().bold);
  EXPECT_FALSE(term.Pen().blink);
  EXPECT_EQ(term.Pen().fg.kind, Color::kDefault);

  const TerminalModes& modes = term.modes();
  EXPECT_TRUE(modes.alt_screen);
  EXPECT_FALSE(modes.cursor_visible);
  EXPECT_EQ(modes.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(modes.mouse, VTERM_PROP_MOUSE_MOVE);
}

TEST(Harness, AnswersTheProgramsQueries) {
  // DSR 6: the cursor position report comes back on the program's input.
  PtyTerminal term = Shell(
      "stty raw -echo; printf '\\033[2;5H\\033[6n'; r=$(head -c 6 | tr '\\033' E); "
      "printf '\\r\\ngot:%s\\r\\n' \"$r\"; sleep 5");
  // The answer to a cursor at row 2, column 5 is exactly the six bytes head reads; tr turns its
  // Esc into a printable E.
  EXPECT_TRUE(term.WaitForText("got:E[2;5R")) << term.Dump();
}

TEST(Harness, KeysAndMouseAsTheTerminalSendsThem) {
  struct Case {
    const char* name;
    std::string setup;  // printf text the program sends first
    std::function<void(PtyTerminal&)> send;
    // Two digits a byte; the length also sets how many bytes the program reads.
    std::string hex;  // what reaches the program
  };
  const Case cases[] = {
      {"up, normal cursor keys", "", [](PtyTerminal& t) { t.Key(VTERM_KEY_UP); }, "1b5b41"},
      {"up, application cursor keys", "\\033[?1h", [](PtyTerminal& t) { t.Key(VTERM_KEY_UP); }, "1b4f41"},
      {"F1", "", [](PtyTerminal& t) { t.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1))); }, "1b4f50"},
      {"alt-x", "", [](PtyTerminal& t) { t.Alt('x'); }, "1b78"},
      {"utf-8 character", "", [](PtyTerminal& t) { t.Type("\u00e9"); }, "c3a9"},
      {"paste, plain", "", [](PtyTerminal& t) { t.Paste("ab"); }, "6162"},
      {"paste, bracketed", "\\033[?2004h", [](PtyTerminal& t) { t.Paste("ab"); }, "1b5b3230307e61621b5b3230317e"},
      {"raw bytes", "", [](PtyTerminal& t) { t.Raw("\x1b[1;5F"); }, "1b5b313b3546"},
      // No tracking enabled: the mouse sends nothing, so only the z arrives.
      {"mouse without tracking", "",
       [](PtyTerminal& t) {
         // The program reads a single byte, so had the move or the click sent anything, its Esc
         // would show as 1b in place of 7a.
         t.MouseMove(5, 10);
         t.Click(5, 10);
         t.Raw("z");
       },
       "7a"},
      // Click tracking: no report for a move with no button down.
      {"move under click tracking", "\\033[?1000h\\033[?1006h",
       [](PtyTerminal& t) {
         t.MouseMove(5, 10);
         t.Raw("z");
       },
       "7a"},
      {"move under any-motion tracking", "\\033[?1003h\\033[?1006h", [](PtyTerminal& t) { t.MouseMove(5, 10); },
       "1b5b3c33353b31303b354d"},
      {"press under click tracking", "\\033[?1000h\\033[?1006h",
       [](PtyTerminal& t) {
         // The press is reported where the move left the pointer, column before row: the hex
         // spells Esc [ < 0 ; 10 ; 5 M.
         t.MouseMove(5, 10);
         t.MouseButton(1, true);
       },
       "1b5b3c303b31303b354d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "1b5b41" gives a count of 3. Were fewer bytes sent, head would go on waiting and "end" would
    // not appear.
    PtyTerminal term = Shell(EchoHex(c.setup, static_cast<int>(c.hex.size() / 2)));
    ASSERT_TRUE(term.WaitForText("ready")) << term.Dump();
    c.send(term);
    ASSERT_TRUE(term.WaitForText("end")) << term.Dump();
    EXPECT_EQ(term.Row(2).substr(0, c.hex.size()), c.hex);
  }
}

TEST(Harness, ResizeTellsTheProgram) {
  // A shell runs a trap only after its foreground command returns, so the script sleeps in steps
  // of 0.05 s; one long sleep would hold the answer back.
  PtyTerminal term = Shell(
      "trap 'printf \"size:%s\\r\\n\" \"$(stty size)\"' WINCH; printf 'ready\\r\\n'; "
      "i=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done",
      20, 70);
  // The trap is set before "ready" is printed; a resize sent earlier could go unnoticed.
  ASSERT_TRUE(term.WaitForText("ready"));
  term.Resize(30, 100);
  EXPECT_TRUE(term.WaitForText("size:30 100")) << term.Dump();
  EXPECT_EQ(term.rows(), 30);
  EXPECT_EQ(term.Row(30).size(), 100u);
}

TEST(Harness, ExitCodesSignalsAndTimeouts) {
  {
    PtyTerminal term = Shell("printf 'bye'; exit 3");
    auto status = term.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(term.Row(1).substr(0, 3), "bye");           // output written just before the end is kept
    EXPECT_FALSE(term.WaitForText("never", Millis(50)));  // returns at once: nothing more can come
  }
  {
    // With exec, sleep takes over the shell's process, so the signal strikes the very process
    // whose status is awaited.
    PtyTerminal term = Shell("exec sleep 10");
    auto start = Clock::now();
    EXPECT_FALSE(term.WaitExit(Millis(100)));
    EXPECT_LT(Clock::now() - start, Millis(1000));
    term.Signal(SIGTERM);
    auto status = term.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGTERM);
  }
}

TEST(Harness, BytesLatencyAndSettling) {
  // Echo is off so that "ab" comes back once, from cat; raw mode lets cat have it without a line
  // end.
  PtyTerminal term = Shell("stty raw -echo; printf 'ready'; exec cat");
  ASSERT_TRUE(term.WaitForText("ready"));
  // Late output from the start would otherwise be counted after the mark.
  ASSERT_TRUE(term.WaitSettled(Millis(50)));
  PtyTerminal::Mark mark = term.MarkOutput();
  auto latency = term.Latency([&] { term.Type("ab"); });
  ASSERT_TRUE(latency);
  EXPECT_LT(*latency, std::chrono::milliseconds(500));
  ASSERT_TRUE(term.WaitSettled(Millis(50)));
  EXPECT_EQ(term.OutputSince(mark), "ab");
  EXPECT_EQ(term.BytesSince(mark), 2u);
  EXPECT_FALSE(term.Latency([] {}, Millis(100)));  // nothing sent, nothing changes
}

TEST(Harness, CpuTimeOfTheProgram) {
  PtyTerminal idle = Shell("exec sleep 5");
  // The final exec keeps the process and the CPU time it has used, so the loop's cost can still be
  // read after "done".
  PtyTerminal busy = Shell("i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done; printf done; exec sleep 5");
  ASSERT_TRUE(busy.WaitForText("done", Millis(20000)));
  idle.Pump(Millis(50));
  // The fallbacks 99 and 0 make a missing reading fail its check.
  EXPECT_LT(idle.CpuSeconds().value_or(99), 0.02);
  EXPECT_GT(busy.CpuSeconds().value_or(0), 0.05);
}

// A start that does not come up fails the test where it was asked for,
// fatally, with the screen and the test's traces, and nothing after it runs.
TEST(Harness, AStartedEditorThatDoesNotComeUpEndsTheTestWithTheScreen) {
  DescribedFiles files({"first"});
  struct Case {
    const char* name;
    PtyOptions options;
    const char* shown;  // on the screen when it fails; nullptr: it comes up
    const char* ended;  // in the failure when the program ended
  };
  PtyOptions waits, ends;
  waits.program = ends.program = "/bin/sh";
  waits.args = {"-c", "printf 'not the editor'; exec sleep 10"};
  ends.args = {"-c", "printf 'gone at once'; exit 1"};
  const Case cases[] = {
      {"the editor", QuillIn(files.dir), nullptr, nullptr},
      {"a program that never opens the field", waits, "not the editor", nullptr},
      {"a program that ends", ends, "gone at once", "the program has ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::TestPartResultArray failures;
    // Set only if the constructor returns, which tells a start that threw from one that carried
    // on.
    bool went_on = false;
    int line = 0;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // A fatal failure is expected to arrive as an exception. The reporter above keeps it out of
      // this test's own result until the inner block ends.
      try {
        // This must stay directly above the StartedEditor declaration: the failure is compared
        // with that line's number, so even a comment between the two would break the check.
        line = __LINE__ + 1;
        StartedEditor term(c.options, {.timeout = c.shown ? Millis(1000) : kStartTimeout});
        went_on = true;
        EXPECT_TRUE(FieldOpenOn(term, kFirstListRow));
        term.Alt('x');
        EXPECT_TRUE(term.Ends(0, kStartTimeout));
      } catch (const ::testing::AssertionException&) {
      }
    }
    EXPECT_EQ(went_on, c.shown == nullptr);
    if (!c.shown) {
      // The reporter swallowed these as well; raised again here, a failure of the working editor
      // still fails the test.
      for (int i = 0; i < failures.size(); ++i) ADD_FAILURE() << failures.GetTestPartResult(i).message();
      continue;
    }
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
    EXPECT_TRUE(failure.fatally_failed());
    EXPECT_STREQ(failure.file_name(), __FILE__);
    EXPECT_EQ(failure.line_number(), line);
    const std::string message = failure.message();
    EXPECT_NE(message.find("the field did not open on row 5"), std::string::npos) << message;
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    EXPECT_EQ(message.find("the program has ended") != std::string::npos, c.ended != nullptr) << message;
    EXPECT_NE(message.find(c.name), std::string::npos) << "the trace is kept: " << message;
  }
}

TEST(Harness, TempDirectoryRecordsWhatIsOnDisk) {
  TempDirectory dir;
  std::time_t when = LocalTime(1996, 7, 14, 13, 5, 2);
  // The length is given because the NUL in the middle would otherwise end the string after "x".
  dir.AddFile("a.txt", std::string("x\0y", 3), when);
  dir.AddDirectory("sub");
  dir.AddDescriptions("A.TXT letter\r\n");
  DirectorySnapshot before = dir.Snapshot();
  // The file, the directory and the descript.ion that AddDescriptions wrote.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before.at("a.txt").bytes, std::string("x\0y", 3));
  EXPECT_EQ(before.at("a.txt").mtime_ns, static_cast<long long>(when) * 1000000000LL);
  EXPECT_EQ(before.at("sub").kind, EntryState::kDirectory);
  EXPECT_EQ(dir.DosAttribute("descript.ion"), std::string("0x2", 4));
  EXPECT_EQ(dir.DosAttribute("a.txt"), std::nullopt);

  dir.SetDosAttribute("a.txt", std::string("0x20", 5));
  DirectorySnapshot after = dir.Snapshot();
  EXPECT_NE(before, after);
  // With the attribute taken out the snapshots match again, so setting it changed nothing else
  // they record.
  after.at("a.txt").dos_attribute.reset();
  EXPECT_EQ(before, after);
}

TEST(Harness, PipedRun) {
  // cat returns only at end of input, so the run must close the program's input after "in".
  PipedRun run = RunPiped({"sh", "-c", "cat; echo oops >&2; exit 4"}, {}, "", "in\n");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status.code, 4);
  EXPECT_EQ(run.out, "in\n");
  EXPECT_EQ(run.err, "oops\n");

  auto start = Clock::now();
  run = RunPiped({"sleep", "10"}, {}, "", "", Millis(200));
  EXPECT_TRUE(run.timed_out);
  // A run past its time limit is killed, and the status reports that signal.
  EXPECT_EQ(run.status.signal, SIGKILL);
  EXPECT_LT(Clock::now() - start, Millis(2000));
}

TEST(Harness, TmuxSession) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  TmuxSession tmux({"sh", "-c", "printf 'ready %s\\n' \"$HELLO\"; read line; echo \"got:$line\"; exit 3"}, dir.str(),
                   {{"HELLO", "there"}});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("ready there"));
  tmux.SendKeys({"abc", "Enter"});
  EXPECT_TRUE(tmux.WaitForText("got:abc"));
  // The script exits only after its read has had a line, so the 3 also shows that Enter was sent
  // as a key.
  EXPECT_EQ(tmux.WaitExit(), 3);
}

}  // namespace
}  // namespace e2e
