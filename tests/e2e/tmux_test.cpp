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

}  // namespace
}  // namespace e2e
