// The host's signal handling. A termination signal (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM and the timer and CPU-limit
// signals) is noted for the host's waits, so the program can end without
// saving and hide its description file again; a save under way finishes
// first. A second one, or a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS), puts the terminal back in the handler: it writes bytes
// prepared beforehand and restores the saved terminal modes, then lets the
// signal end the process as it would have. JobControl notes SIGTSTP and
// SIGCONT, so the host's next wait puts the terminal back before the stop and
// sets it up again after it. ResizeSignal notes a SIGWINCH for the idle loop,
// which otherwise would have to ask ncurses at every wake-up.
#pragma once
#include <signal.h>
#include <termios.h>

#include <string_view>

namespace terminal {

// The signals whose default action ends the process and that must not leave
// the terminal in raw mode.
inline constexpr int kStopSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
inline constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                                          SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSEGV,
                                          SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGTRAP, SIGSYS};

class SignalRestore {
 public:
  // Arms the handlers. bytes is cut to the handler's buffer (512 bytes).
  static void Install(int out_fd, int in_fd, const termios& modes, std::string_view bytes);
  // Puts back the handlers that were there before Install.
  static void Uninstall();
  // The termination signal that came, or 0.
  static int PendingStop();
  // Ends the process by that signal, as it would have ended (after the
  // terminal has been put back). A signal that would dump core (SIGQUIT,
  // SIGXCPU) ends it without one: the program has already put everything
  // back, and the core would land in the user's directory.
  [[noreturn]] static void EndBy(int signal_number);
};

class JobControl {
 public:
  // Catches SIGTSTP (unless it is ignored, as a shell without job control
  // leaves it) and SIGCONT. Installed before ncurses sets up the terminal,
  // which then keeps its own SIGTSTP handler out.
  static void Install();
  static void Uninstall();
  // Whether Ctrl-Z can stop the program: SIGTSTP is caught.
  static bool CanSuspend();
  // A SIGTSTP came since the last call.
  static bool TakeSuspend();
  // A SIGCONT came since the last call.
  static bool TakeContinue();
  // Stops the process as SIGTSTP does; returns once it is continued.
  static void StopNow();
};

// A descriptor that every signal the host notes (a termination, a stop, a
// continue, a resize) makes readable, so that a wait for input without a
// timeout also ends for a signal that came just before it began.
class SignalWake {
 public:
  // Opens the pipe once; -1 where it cannot be had (then waits keep a timeout).
  static int Descriptor();
  // Empties it after a wake-up.
  static void Drain();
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
