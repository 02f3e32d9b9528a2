// The host's signal handling. A termination signal (SIGTERM, SIGHUP, SIGINT)
// is noted for the host's waits, so the program can end without saving and
// hide its description file again; a second one, or a crash (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE), puts the terminal back in the handler: it writes
// bytes prepared beforehand and restores the saved terminal modes, then lets
// the signal end the process as it would have. ResizeSignal notes a SIGWINCH for the idle loop, which
// otherwise would have to ask ncurses at every wake-up.
#pragma once
#include <signal.h>
#include <termios.h>

#include <string_view>

namespace terminal {

// The signals whose default action ends the process and that must not leave
// the terminal in raw mode.
inline constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
inline constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

class SignalRestore {
 public:
  // Arms the handlers. bytes is cut to the handler's buffer (512 bytes).
  static void Install(int out_fd, int in_fd, const termios& modes, std::string_view bytes);
  // Puts back the handlers that were there before Install.
  static void Uninstall();
  // The termination signal that came, or 0.
  static int PendingStop();
  // Ends the process by that signal, as it would have ended (after the
  // terminal has been put back).
  [[noreturn]] static void EndBy(int signal_number);
};

class ResizeSignal {
 public:
  // Chains to the handler already there (ncurses' own).
  static void Install();
  static void Uninstall();
  // A resize came since the last call.
  static bool Take();
};

}  // namespace terminal
