// The program under an interactive shell's job control: stopped with Ctrl-Z
// or a signal, the shell's prompt gets a terminal as the shell had it; `fg`
// brings the screen back exactly as it was. And a termination signal that
// comes during a save lets the save finish.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/support/editor_screen.h"
#include "e2e/support/private_modes.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/tmux_session.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow

bool SameColor(const Color& a, const Color& b) { return a.kind == b.kind && a.r == b.r && a.g == b.g && a.b == b.b; }

// Every cell with its glyph and colours, and the cursor.
struct Screen {
  std::vector<Cell> cells;
  std::pair<int, int> cursor;
};

Screen Take(const PtyTerminal& term) {
  Screen screen;
  for (int r = 1; r <= term.rows(); ++r)
    for (int c = 1; c <= term.cols(); ++c) screen.cells.push_back(term.CellAt(r, c));
  screen.cursor = term.CursorPosition();
  return screen;
}

bool Same(const Screen& a, const Screen& b) {
  if (a.cursor != b.cursor || a.cells.size() != b.cells.size()) return false;
  for (size_t i = 0; i < a.cells.size(); ++i) {
    const Cell& x = a.cells[i];
    const Cell& y = b.cells[i];
    if (x.text != y.text || !SameColor(x.fg, y.fg) || !SameColor(x.bg, y.bg) || x.bold != y.bold ||
        x.blink != y.blink || x.reverse != y.reverse)
      return false;
  }
  return true;
}

// The one child of a process (Linux /proc).
std::optional<pid_t> OnlyChild(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  if (children >> child) return child;
  return std::nullopt;
}

PtyOptions ShellIn(const TempDirectory& dir) {
  PtyOptions options;
  options.program = "/bin/bash";
  options.args = {"--norc", "--noprofile", "-i"};
  options.env = {{"PS1", "$ "}, {"QUILL_4DOS_VERSION", "5.51"}, {"HISTFILE", "/dev/null"}};
  options.directory = dir.str();
  return options;
}

TEST(JobControl, AStopGivesTheShellItsTerminalAndFgBringsTheScreenBackExactly) {
  enum class Stop { kCtrlZ, kSignalTstp, kSignalStop };
  struct Case {
    const char* name;
    Stop stop;
    const char* term = "xterm-256color";
  } cases[] = {{"Ctrl-Z", Stop::kCtrlZ},
               {"kill -TSTP", Stop::kSignalTstp},
               {"kill -STOP", Stop::kSignalStop},
               // No alternate screen (nor a mouse without gpm): the screen is
               // cleared before the stop.
               {"Ctrl-Z on the Linux console", Stop::kCtrlZ, "linux"},
               {"kill -TSTP on the Linux console", Stop::kSignalTstp, "linux"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool alternate = std::string(c.term) != "linux";
    DescribedFiles d({"first", "second"});
    PtyOptions shell = ShellIn(d.dir);
    shell.env.emplace_back("TERM", c.term);
    PtyTerminal term(shell);
    ASSERT_TRUE(term.WaitForText("$ ", kRun)) << term.Dump();
    term.Type("'" + std::string(QUILL_BINARY) + "'\r");
    ASSERT_TRUE(CameUp(term));
    term.Key(VTERM_KEY_DOWN);
    term.Type("edit");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, 6) == FieldCells("editsecond"); }, kRun)) << term.Dump();
    ASSERT_TRUE(term.WaitSettled());
    const Screen before = Take(term);
    std::optional<pid_t> quill = OnlyChild(term.pid());
    ASSERT_TRUE(quill);

    switch (c.stop) {
      case Stop::kCtrlZ: term.Raw("\x1a"); break;
      case Stop::kSignalTstp: kill(*quill, SIGTSTP); break;
      case Stop::kSignalStop: kill(*quill, SIGSTOP); break;
    }
    ASSERT_TRUE(term.WaitForText("Stopped", kRun)) << term.Dump();
    if (c.stop != Stop::kSignalStop) {
      // The prompt on the normal screen: no mouse reports, the cursor shown,
      // Meta as the user had it. (SIGSTOP cannot be caught.)
      EXPECT_FALSE(term.modes().alt_screen);
      EXPECT_EQ(term.modes().mouse, VTERM_PROP_MOUSE_NONE);
      EXPECT_TRUE(term.modes().cursor_visible);
      const PrivateModes meta_reset = {{1036, false}, {1039, false}};
      EXPECT_FALSE(PrivateModesAfter(term.Transcript(), meta_reset)[1036]);
      EXPECT_FALSE(term.Find("QUILL v1.00")) << term.Dump();
      EXPECT_FALSE(term.Find("editsecond")) << term.Dump();
    }

    term.Type("fg\r");
    EXPECT_TRUE(term.WaitUntil([&] { return Same(Take(term), before); }, kRun)) << term.Dump();
    EXPECT_EQ(term.modes().alt_screen, alternate);
    EXPECT_EQ(term.modes().mouse, alternate ? VTERM_PROP_MOUSE_MOVE : VTERM_PROP_MOUSE_NONE);
    // And it goes on as before: the edit is saved with Esc.
    term.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(term.WaitForText("Thank you for using Quill v1.00!", kRun)) << term.Dump();
    EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " first\r\n" + d.order[1] + " editsecond\r\n");
    term.Type("exit\r");
    EXPECT_TRUE(term.WaitExit(kRun));
  }
}

TEST(JobControl, CtrlZAndFgInTmux) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DescribedFiles d({"first", "second"});
  TmuxSession tmux({"bash", "--norc", "--noprofile", "-i"}, d.dir.str(),
                   {{"PS1", "prompt> "}, {"QUILL_4DOS_VERSION", "5.51"}, {"HISTFILE", "/dev/null"}});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("prompt>", kRun));  // capture-pane drops the trailing blank
  tmux.SendKeys({QUILL_BINARY, "Enter"});
  ASSERT_TRUE(tmux.WaitForText("[F1] Help!", kRun));
  std::vector<std::string> before = tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");

  tmux.SendKeys({"C-z"});
  ASSERT_TRUE(tmux.WaitForText("Stopped", kRun));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "0 0 1");

  tmux.SendKeys({"fg", "Enter"});
  auto deadline = std::chrono::steady_clock::now() + kRun;
  while (tmux.Capture() != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(Millis(50));
  EXPECT_EQ(tmux.Capture(), before);
  EXPECT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
  tmux.SendKeys({"Escape", "x"});
  EXPECT_TRUE(tmux.WaitForText("Thank you for using Quill v1.00!", kRun));
}

// The signal comes while the new descript.ion is being synced: the save
// finishes, the file is hidden, and then the run ends by the signal.
TEST(JobControl, ATerminationSignalDuringASaveLetsTheSaveFinish) {
  for (int signal : {SIGTERM, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    DescribedFiles d({"first", "second"});
    PtyOptions options = QuillIn(d.dir);
    const char* asan = getenv("ASAN_OPTIONS");
    options.env.emplace_back("LD_PRELOAD", SIGNAL_AT_FSYNC);
    // The sanitizer's runtime need not come first for this.
    options.env.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    options.env.emplace_back("E2E_SIGNAL_AT_FSYNC", std::to_string(signal));
    StartedEditor term(options);
    term.Type("new ");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow) == FieldCells("new first"); }, kRun));
    term.Key(VTERM_KEY_ESCAPE);
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status) << term.Dump();
    EXPECT_FALSE(status->exited) << "exit code " << status->code;
    EXPECT_EQ(status->signal, signal);
    EXPECT_TRUE(TerminalRestored(term));
    EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " new first\r\n" + d.order[1] + " second\r\n");
    EXPECT_EQ(d.dir.DosAttribute("descript.ion"), std::string("0x2", 4));
  }
}

}  // namespace
}  // namespace e2e
