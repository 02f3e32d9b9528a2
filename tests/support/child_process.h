// Child processes for tests that run code in a process of its own: started
// by fork and exec only, waited for with a bound.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quill_test {

// Starts args[0] (a path) with args, terminal_fd as its standard input and
// output and default signal handling. The child does
// nothing between fork and exec but async-signal-safe calls, so the test's
// other threads cannot leave it stuck on a lock they held at the fork.
// close_fd (when not -1) is closed in the child. Throws when fork fails.
pid_t SpawnOnTerminal(const std::vector<std::string>& args, int terminal_fd, int close_fd = -1);

struct ChildEnd {
  bool timed_out = false;  // killed after the bound
  int status = 0;          // as waitpid gives it
};

// Waits at most timeout for the child to end; one still running then is
// killed and reaped.
ChildEnd WaitForChild(pid_t pid, std::chrono::milliseconds timeout);

// "exited with 3", "killed by signal 11 (Segmentation fault)".
std::string DescribeStatus(int status);

}  // namespace quill_test
