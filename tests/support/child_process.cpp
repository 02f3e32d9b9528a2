/*
 * Starts a test's child process on a terminal and collects how it ended. The pid from
 * SpawnOnTerminal goes to WaitForChild, which reaps it once, and the status it returns goes to
 * DescribeStatus for a readable message. A failed exec shows up only in that status, as exit code
 * 127.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quill_test {

pid_t SpawnOnTerminal(const std::vector<std::string>& args, int terminal_fd, int close_fd) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  static constexpr char kExecFailed[] = "exec of the test's child process failed\n";

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (close_fd >= 0) close(close_fd);
    dup2(terminal_fd, 0);
    dup2(terminal_fd, 1);
    // dup2 leaves the original descriptor open; at 2 or below it is itself a standard stream and
    // must stay.
    if (terminal_fd > 2) close(terminal_fd);
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP
    // Exec keeps the blocked mask, so a signal blocked in the test's thread would never reach the
    // child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    ssize_t ignored = write(2, kExecFailed, sizeof kExecFailed - 1);
    (void)ignored;
    // Unlike exit, this neither runs the test's exit handlers nor flushes its copied stdio
    // buffers.
    _exit(127);
  }
  return pid;
}

ChildEnd WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
  ChildEnd end;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pid_t done = waitpid(pid, &end.status, WNOHANG);
    if (done == pid) return end;
    if (done < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.timed_out = true;
  // Until reaped the pid cannot be reused, so this hits no other process.
  kill(pid, SIGKILL);
  // A killed process always ends; only its reaping is left.
  while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "status " + std::to_string(status);
}

}  // namespace quill_test
