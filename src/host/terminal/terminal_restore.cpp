/*
 * Turns signals into flags that the host collects between waits, and puts the terminal back when a
 * signal ends the program at once. Handlers note a resize, suspend, continue or stop request in
 * process-wide state and write a byte to a pipe, so that a poll on its read end wakes even for a
 * signal that came just before it. Installing saves the earlier dispositions and uninstalling puts
 * them back.
 */
#include "host/terminal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "host/posix/file_descriptor.h"

namespace terminal {

namespace {

constexpr size_t kSignalCount = std::size(kRestoreSignals);

// The one piece of global state: a signal handler can reach nothing else.
// Filled before the handlers are armed and read only by the handler.
struct RestoreState {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t stop = 0;
  bool installed = false;
  int out_fd = -1;
  int in_fd = -1;
  termios modes{};
  char bytes[512] = {};
  size_t length = 0;
  struct sigaction previous[kSignalCount] = {};
};

RestoreState g_restore;

struct ResizeState {
  volatile sig_atomic_t pending = 0;
  bool installed = false;
  struct sigaction previous = {};
};

ResizeState g_resize;

struct JobState {
  volatile sig_atomic_t suspend = 0;
  volatile sig_atomic_t resumed = 0;
  bool installed = false;
  bool catches_stop = false;
  struct sigaction previous_stop = {};
  struct sigaction previous_continue = {};
};

JobState g_job;

// The pipe of SignalWake: written by the handlers, read by the host's wait.
int g_wake[2] = {-1, -1};

// Async-signal-safe.
void Wake() {
  if (g_wake[1] < 0) return;
  // The interrupted code may be about to test errno, and write can change it.
  int saved = errno;
  char byte = 0;
  (void)!write(g_wake[1], &byte, 1);  // a full pipe wakes already
  errno = saved;
}

void OnStopRequest(int) {
  g_job.suspend = 1;
  Wake();
}
void OnContinue(int) {
  g_job.resumed = 1;
  Wake();
}

void Catch(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, previous);
}

// Async-signal-safe.
void ResetToDefault(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
}

void OnResize(int signal_number) {
  g_resize.pending = 1;
  Wake();
  // The earlier handler still runs, so that ncurses learns of the resize too. SIG_DFL and SIG_IGN
  // are markers, not functions to call.
  const struct sigaction& p = g_resize.previous;
  if (p.sa_flags & SA_SIGINFO) return;  // not how ncurses installs its own
  if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) p.sa_handler(signal_number);
}

bool IsStopSignal(int signal_number) {
  return std::find(std::begin(kStopSignals), std::end(kStopSignals), signal_number) != std::end(kStopSignals);
}

// Async-signal-safe calls only: write, tcsetattr, sigaction, raise.
void OnSignal(int signal_number) {
  // The first stop signal is only noted, so that the program can end in order. A second one finds
  // stop set and falls through to the immediate end, even if the host never reaches its next wait.
  if (g_restore.armed && !g_restore.stop && IsStopSignal(signal_number)) {
    g_restore.stop = signal_number;  // the host's next wait ends the program
    Wake();
    return;
  }
  if (g_restore.armed) {
    // Cleared before the write: another signal arriving during it does not start the bytes again.
    g_restore.armed = 0;
    (void)posix::WriteAll(g_restore.out_fd, std::string_view(g_restore.bytes, g_restore.length));
    tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.modes);
  }
  ResetToDefault(signal_number);
  raise(signal_number);
}

}  // namespace

void SignalRestore::Install(int out_fd, int in_fd, const termios& modes, std::string_view bytes) {
  // Without this a repeated call would save OnSignal itself as the previous handler.
  Uninstall();
  g_restore.out_fd = out_fd;
  g_restore.in_fd = in_fd;
  g_restore.modes = modes;
  // At most 512 bytes are kept, and they are written by length, not as a C string.
  g_restore.length = std::min(bytes.size(), sizeof g_restore.bytes);
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // NODEFER: the re-raised signal acts at once, with the default action.
  // RESTART: a noted signal does not cut a file operation of a save short.
  action.sa_flags = SA_NODEFER | SA_RESTART;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kRestoreSignals[i], &action, &g_restore.previous[i]);
  g_restore.installed = true;
  g_restore.armed = 1;
}

int SignalRestore::PendingStop() { return g_restore.stop; }

void SignalRestore::EndBy(int signal_number) {
  Uninstall();
  // The default action of these two dumps core. Only the soft limit is lowered, to zero.
  if (signal_number == SIGQUIT || signal_number == SIGXCPU) {
    rlimit no_core{};
    getrlimit(RLIMIT_CORE, &no_core);
    no_core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &no_core);
  }
  ResetToDefault(signal_number);
  raise(signal_number);
  // Reached only if raise returns, as with a blocked signal. The status follows the shell's
  // convention: SIGTERM, 15, gives 143.
  _exit(128 + signal_number);
}

void SignalRestore::Uninstall() {
  // Disarmed first, so that a signal during the loop below writes nothing to the terminal.
  g_restore.armed = 0;
  if (!g_restore.installed) return;
  g_restore.installed = false;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kRestoreSignals[i], &g_restore.previous[i], nullptr);
}

void JobControl::Install() {
  if (g_job.installed) return;
  g_job.suspend = 0;
  g_job.resumed = 0;
  // Only asks for the current disposition: a SIGTSTP that was ignored at the start stays ignored,
  // and CanSuspend then answers false.
  sigaction(SIGTSTP, nullptr, &g_job.previous_stop);
  g_job.catches_stop = g_job.previous_stop.sa_handler != SIG_IGN;
  if (g_job.catches_stop) Catch(SIGTSTP, OnStopRequest, nullptr);
  Catch(SIGCONT, OnContinue, &g_job.previous_continue);
  g_job.installed = true;
}

void JobControl::Uninstall() {
  if (!g_job.installed) return;
  if (g_job.catches_stop) sigaction(SIGTSTP, &g_job.previous_stop, nullptr);
  sigaction(SIGCONT, &g_job.previous_continue, nullptr);
  g_job.installed = g_job.catches_stop = false;
}

bool JobControl::CanSuspend() { return g_job.installed && g_job.catches_stop; }

// Several requests between two calls count as one.
bool JobControl::TakeSuspend() {
  bool pending = g_job.suspend != 0;
  g_job.suspend = 0;
  return pending;
}

bool JobControl::TakeContinue() {
  bool pending = g_job.resumed != 0;
  g_job.resumed = 0;
  return pending;
}

void JobControl::StopNow() {
  // With OnStopRequest still in place, the raise below would only set the flag again. A blocked
  // SIGTSTP would stay pending instead of stopping here, hence the unblocking.
  ResetToDefault(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Stops here until SIGCONT; in an orphaned process group the kernel
  // drops the signal and this returns at once.
  raise(SIGTSTP);
  // Passes no place for the old action, since that is now the default and would overwrite the one
  // saved for Uninstall.
  if (g_job.installed && g_job.catches_stop) Catch(SIGTSTP, OnStopRequest, nullptr);
}

int SignalWake::Descriptor() {
  // Made at the first call and then kept. Non-blocking at both ends: a handler never hangs on a
  // full pipe, and Drain ends at an empty one. On failure both ends are -1, Wake does nothing and
  // the next call tries again.
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  return g_wake[0];
}

void SignalWake::Drain() {
  if (g_wake[0] < 0) return;
  char bytes[64];
  // With 130 bytes waiting, the reads give 64, 64 and 2, and the next one fails and ends the loop.
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

void ResizeSignal::Install() {
  // A second installation would save OnResize as its own predecessor, and the handler would then
  // call itself without end.
  if (g_resize.installed) return;
  Catch(SIGWINCH, OnResize, &g_resize.previous);
  g_resize.installed = true;
}

void ResizeSignal::Uninstall() {
  if (!g_resize.installed) return;
  sigaction(SIGWINCH, &g_resize.previous, nullptr);
  g_resize.installed = false;
}

bool ResizeSignal::Take() {
  bool pending = g_resize.pending != 0;
  g_resize.pending = 0;
  return pending;
}

}  // namespace terminal
