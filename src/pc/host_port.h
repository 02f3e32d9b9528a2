// What the machine needs from the host that runs it: time, waiting, sound.
#pragma once
#include <chrono>

#include "pc/pc.h"

namespace pc {

class Machine;

using Clock = std::chrono::steady_clock;

// The idle wait of a screen that has been still for a while: the program
// paces nothing by it, so a host may let such a wait run on a little to
// its display's own next change.
inline constexpr std::chrono::milliseconds kStillIdleWait{100};
// The idle wait of a screen that has been still for a while: the program has
// nothing timed pending, so a host waits for input alone (and for its own
// display's next change, a cursor's blink). Finite, so that time points
// and durations built from it stay in range; a host may wait longer.
inline constexpr std::chrono::microseconds kNoTimedWork = std::chrono::hours(24);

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

}  // namespace pc
