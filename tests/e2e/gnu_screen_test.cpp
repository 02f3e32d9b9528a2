// The program inside GNU screen, with the pseudo-terminal and libvterm as
// the terminal outside it: screen holds a lone Esc while a window has mouse
// tracking on, so the tracking goes to the outer terminal past screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/x_window.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow

TEST(GnuScreen, EscSavesAtOnceAndTheMouseStillMovesTheField) {
  if (!Installed("screen")) GTEST_SKIP() << "GNU screen is not installed";
  DescribedFiles d({"first", "second"});
  TempDirectory sockets;  // screen's own, never the user's sessions
  chmod(sockets.str().c_str(), 0700);
  PtyOptions options;
  options.program = "screen";
  options.args = {"-q", "-c", "/dev/null", QUILL_BINARY};
  options.directory = d.dir.str();
  options.env = {{"SCREENDIR", sockets.str()}, {"STY", std::nullopt}, {"TMUX", std::nullopt}};
  PtyTerminal term(options);
  ASSERT_TRUE(WaitForField(term, kFirstListRow)) << term.Dump();
  // The outer terminal reports the mouse, and screen passes the reports on.
  term.Click(kFirstListRow + 1, 10);
  ASSERT_TRUE(WaitForField(term, kFirstListRow + 1)) << term.Dump();
  term.Type("x");
  ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, kFirstListRow + 1) == FieldCells("xsecond"); }, kRun))
      << term.Dump();
  // A lone Esc, and nothing after it: it saves and leaves (held back by
  // screen, it would wait for the next key for ever), and screen with it.
  term.Key(VTERM_KEY_ESCAPE);
  EXPECT_TRUE(term.WaitExit(kRun)) << term.Dump();
  EXPECT_EQ(d.dir.ReadFile("descript.ion"), d.order[0] + " first\r\n" + d.order[1] + " xsecond\r\n");
  // The tracking asked of the outer terminal is off again.
  EXPECT_EQ(term.modes().mouse, VTERM_PROP_MOUSE_NONE);
}

}  // namespace
}  // namespace e2e
