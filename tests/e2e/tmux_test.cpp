// The program inside tmux: another terminal, with its own terminfo (TERM
// screen) and its own way of passing keys on.
#include <gtest/gtest.h>

#include "e2e/support/quill_screen.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/tmux_session.h"

namespace e2e {
namespace {

TEST(Tmux, ShowsTheFrameAndLeavesWithAltX) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDirectory dir;
  dir.AddFile("letter.txt", "Dear Ann,\r\n");
  TmuxSession tmux({QUILL_BINARY}, dir.str(), {{"QUILL_4DOS_VERSION", "5.51"}});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("[F1] Help!", std::chrono::milliseconds(10000)));

  std::vector<std::string> rows = tmux.Capture();
  std::string screen;
  for (const auto& row : rows) screen += row + "\n";
  ASSERT_GE(rows.size(), 24u) << screen;
  EXPECT_NE(rows[1].find("QUILL v1.00"), std::string::npos) << screen;
  EXPECT_EQ(rows[22].rfind("\u2551 Directory: " + DosDirectory(dir) + " ", 0), 0u) << screen;
  EXPECT_EQ(rows[23].rfind("\u2551 " + KeyLine("5.51") + " ", 0), 0u) << screen;

  tmux.SendKeys({"Escape", "x"});
  EXPECT_EQ(tmux.WaitExit(std::chrono::milliseconds(10000)), 0);
  EXPECT_TRUE(tmux.WaitForText("Thank you for using Quill v1.00!"));
}

// Under tmux in a terminal that sends Alt as an 8-bit character, Alt-r
// arrives as the character \u00f2 and is typed: the keys that every
// terminal delivers still leave, save, read again and show the help.
TEST(Tmux, KeysThatEveryTerminalDeliversWorkWhereAltArrivesAsACharacter) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* key;    // tmux's name for it
    const char* shows;  // waited for after the key; empty: the run ends
    const char* saved;  // descript.ion afterwards
  } cases[] = {
      {"F10", "", "letter.txt Dear\r\n"},
      {"F2", "",
       "letter.txt \x95"
       "Dear\r\n"},  // in code page 437
      {"C-r", "  Dear", nullptr},
      {"C-g", "Help!", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDirectory dir;
    dir.AddFile("letter.txt", "x");
    dir.AddFile("descript.ion", "letter.txt Dear\r\n");
    TmuxSession tmux({QUILL_BINARY}, dir.str());
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitForText("[F1] Help!", std::chrono::milliseconds(10000)));
    // What a default xterm sends for Alt-r, passed on by tmux as the character.
    tmux.SendKeys({"-l", "\u00f2"});
    ASSERT_TRUE(tmux.WaitForText("\u00f2Dear"));
    tmux.SendKeys({c.key});
    if (*c.shows == '\0') {
      EXPECT_EQ(tmux.WaitExit(std::chrono::milliseconds(10000)), 0);
    } else {
      EXPECT_TRUE(tmux.WaitForText(c.shows)) << c.shows;
      EXPECT_FALSE(tmux.WaitExit(std::chrono::milliseconds(200)));
    }
    EXPECT_EQ(dir.ReadFile("descript.ion"), c.saved ? c.saved : "letter.txt Dear\r\n");
  }
}

}  // namespace
}  // namespace e2e
