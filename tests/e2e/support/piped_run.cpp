/*
 * Forks a program onto three pipes and collects both its outputs in one poll loop while feeding it
 * the input. One deadline covers the whole run: the loop ends when both outputs are closed or the
 * time is up, and the child is then reaped, or its process group killed first.
 */
#include "e2e/support/piped_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {

PipedRun RunPiped(const std::vector<std::string>& argv_in, const EnvChanges& env_changes, const std::string& directory,
                  const std::string& input, std::chrono::milliseconds timeout) {
  std::vector<std::string> args = argv_in;
  args[0] = ResolveProgram(args[0]);
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not change from here until the exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(env_changes);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // dup2 clears close-on-exec on the copies 0, 1 and 2, so the program keeps just those. An
  // inherited write end of its own input pipe would keep it from ever seeing the end of that
  // input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // The child makes only async-signal-safe calls: its message is made here.
  const std::string exec_failed = "exec " + args[0] + " failed\n";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);  // so that a timeout kills whatever it started too
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    sigset_t none;
    sigemptyset(&none);
    // A blocked-signal mask survives execve, so the test's own is dropped here.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    ssize_t ignored = write(2, exec_failed.data(), exec_failed.size());
    (void)ignored;
    _exit(127);
  }
  // If the parent kept these write ends open, its reads would not reach end of file after the
  // child is gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);  // a program that ignores its input must not end the test

  PipedRun run;
  std::size_t written = 0;
  int to_child = in[1];
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from[2] = {out[0], err[0]};
  std::string* into[2] = {&run.out, &run.err};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (from[0] >= 0 || from[1] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors and sets their revents to 0, so a closed pipe can stay in
    // its slot.
    pollfd fds[3] = {{from[0], POLLIN, 0}, {from[1], POLLIN, 0}, {to_child, POLLOUT, 0}};
    // After EINTR the revents are still 0 from the initialiser: nothing is read or written, and
    // the next round computes the time left anew.
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (from[i] < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(from[i], buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(from[i]);
        from[i] = -1;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      ssize_t n = write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // With SIGPIPE ignored, a program that closed its input shows up here as a failed write,
      // which just ends the feeding.
      if (n < 0 || written == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  for (int fd : {from[0], from[1], to_child}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  if (!run.timed_out) {
    // Both pipes are closed; give it the rest of the timeout to end.
    while (std::chrono::steady_clock::now() < deadline) {
      // A program can close its outputs and run on, so its end is polled for every 2 ms instead of
      // waited for without limit.
      if (auto done = Reap(pid)) {
        run.status = *done;
        return run;
      }
      usleep(2000);
    }
    run.timed_out = true;
    kill(-pid, SIGKILL);
  }
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) run.status.signal = WTERMSIG(status);
  return run;
}

}  // namespace e2e
