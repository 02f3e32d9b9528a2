// The tests' own child processes: started by exec, waited for with a bound.
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quill_test {
namespace {

using namespace std::chrono_literals;

// Owns a descriptor for /dev/null, given to the children in place of a terminal and closed when
// the test ends.
class NullDevice {
 public:
  NullDevice() : fd_(open("/dev/null", O_RDWR)) {}
  ~NullDevice() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(ChildProcess, TheStatusOfAChildThatEnds) {
  struct Case {
    const char* script;
    bool exited;
    int value;  // exit code or signal
    const char* described;
  } cases[] = {
      {"exit 0", true, 0, "exited with 0"},
      {"exit 3", true, 3, "exited with 3"},
      {"kill -TERM $$", false, SIGTERM, "killed by signal 15"},
      // Signals the test process ignores come back to their default action.
      {"kill -PIPE $$", false, SIGPIPE, "killed by signal 13"},
  };
  NullDevice null;
  // An ignored signal stays ignored across exec, so without a reset in the child "kill -PIPE $$"
  // would do nothing and the shell would exit normally.
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    pid_t pid = SpawnOnTerminal({"/bin/sh", "-c", c.script}, null.fd());
    ChildEnd end = WaitForChild(pid, 10s);
    EXPECT_FALSE(end.timed_out) << c.script;
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(end.status)) << c.script;
      EXPECT_EQ(WEXITSTATUS(end.status), c.value) << c.script;
    } else {
      ASSERT_TRUE(WIFSIGNALED(end.status)) << c.script;
      EXPECT_EQ(WTERMSIG(end.status), c.value) << c.script;
    }
    // Looks for the text at position 0, so the description may go on after it.
    EXPECT_EQ(DescribeStatus(end.status).rfind(c.described, 0), 0u) << DescribeStatus(end.status);
  }
  // Puts the test process's own handling back for the tests that follow.
  signal(SIGPIPE, old_pipe);
}

TEST(ChildProcess, AChildPastItsBoundIsKilledAndReaped) {
  NullDevice null;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = SpawnOnTerminal({"/bin/sleep", "30"}, null.fd());
  // The child would sleep for 30 seconds, so the bound of 200 ms runs out first.
  ChildEnd end = WaitForChild(pid, 200ms);
  EXPECT_TRUE(end.timed_out);
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Signal 0 just asks whether the process exists. A killed child that nobody waited for would
  // still count as existing.
  EXPECT_EQ(kill(pid, 0), -1);  // reaped: the pid is gone
}

TEST(ChildProcess, AProgramThatCannotBeStartedExitsWith127) {
  NullDevice null;
  pid_t pid = SpawnOnTerminal({"/nonexistent/program"}, null.fd());
  ChildEnd end = WaitForChild(pid, 10s);
  ASSERT_TRUE(WIFEXITED(end.status));
  // The failure to start shows up as the child's exit status, with the value shells use for a
  // command not found, and not as an error from SpawnOnTerminal.
  EXPECT_EQ(WEXITSTATUS(end.status), 127);
}

}  // namespace
}  // namespace quill_test
