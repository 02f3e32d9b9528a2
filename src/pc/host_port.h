// What the machine needs from the host that runs it: time, waiting, sound.
#pragma once
#include <chrono>

namespace pc {

class Machine;

using Clock = std::chrono::steady_clock;

// The idle wait of a screen that has been still for a while: the program
// paces nothing by it, so a host may let such a wait run on a little to
// its display's own next change.
inline constexpr std::chrono::milliseconds kStillIdleWait{100};

class HostPort {
 public:
  virtual ~HostPort() = default;

  // The program found nothing to do (an empty key poll): show the screen,
  // take in what input has arrived, and return when input arrived or
  // max_wait has passed.
  virtual void Idle(Machine& machine, std::chrono::microseconds max_wait) = 0;

  // The time that the retrace clock runs on.
  virtual Clock::time_point Now() = 0;

  // A retrace wait that has to be slept off: show the screen, take in
  // input, and return at the given time.
  virtual void SleepUntil(Machine& machine, Clock::time_point when) = 0;

  // The speaker; seconds is the tone's length.
  virtual void Tone(int hertz, double seconds) = 0;

  // Character 7 written to the console.
  virtual void ConsoleBell() = 0;
};

// Thrown by the machine when the program ends (INT 21h function 4Ch); the
// host's main catches it, restores what it changed and exits with the code.
struct ProgramExit {
  int code;
};

// Thrown by a host's wait when the program is told from outside to end at
// once (a termination signal, a terminal that hung up). The program puts back
// what it changed on disk, without saving, and lets it pass on to the host's
// main.
struct HostStop {
  int signal;
};

// Thrown by a host's wait when the user leaves from a screen of the host's
// own (the notice that the terminal is too small): the program ends as Alt-X
// ends it, nothing saved and the file hidden again, with exit code 0.
struct HostQuit {};

}  // namespace pc
