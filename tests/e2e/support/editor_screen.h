// The editor's list and field as the scenarios read them back, and the
// figures the measurements take of a running editor.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/support/pty_terminal.h"
#include "e2e/support/temp_directory.h"

namespace e2e {

inline constexpr int kFirstListRow = 5;
inline constexpr int kLastListRow = 21;
inline constexpr int kFieldColumn = 43;
inline constexpr int kFieldWidth = 37;

// The names the listing shows, in the order the directory search gives them
// (the file system's own order): dot names, entries that Samba marks hidden
// or system, and the description file in any case left out.
std::vector<std::string> SearchOrder(const TempDirectory& dir);

// Files alpha.txt, beta.txt, ... (at most six), one per description, each
// description given by the file's place in the listing; an empty one gets
// no line in descript.ion.
struct DescribedFiles {
  TempDirectory dir;
  std::vector<std::string> order;  // the listing's
  explicit DescribedFiles(const std::vector<std::string>& descriptions,
                          const std::optional<std::string>& dos_attribute = std::string("0x2", 4));
};

// The 37 cells of the field's columns on `row`.
std::string FieldText(const PtyTerminal& term, int row);
// `text` cut or padded with blanks to the field's 37 cells.
std::string FieldCells(const std::string& text);

// The field is open on `row`: columns 43..79 in 0 on 7, columns 42 and 80
// and column 43 of every other list row not, and the cursor shown within it.
bool FieldOpenOn(const PtyTerminal& term, int row);
// Waits until the field is open on `row`; false when the timeout passed.
bool WaitForField(PtyTerminal& term, int row, Millis timeout = Millis(10000));

// CPU time of every thread of the process, at the scheduler's nanosecond
// resolution (the clock ticks of /proc/PID/stat are 10 ms).
std::optional<double> ScheduledCpuSeconds(pid_t pid);

// How often every thread of the process has gone to sleep of its own accord
// (its voluntary context switches): each wait for input or for a timer that
// returns is one. A machine's load adds none, unlike to the CPU time.
std::optional<unsigned long long> WakeUps(pid_t pid);

// What an idle editor did over a window: the CPU time it took and how often
// it woke.
struct IdleFigures {
  double cpu_seconds = 0;
  unsigned long long wake_ups = 0;
};
// The figures of `pid` while `pump` runs (and reads its output).
template <typename Pump>
std::optional<IdleFigures> MeasureIdle(pid_t pid, Pump&& pump) {
  std::optional<double> cpu_before = ScheduledCpuSeconds(pid);
  std::optional<unsigned long long> wakes_before = WakeUps(pid);
  pump();
  std::optional<double> cpu_after = ScheduledCpuSeconds(pid);
  std::optional<unsigned long long> wakes_after = WakeUps(pid);
  if (!cpu_before || !cpu_after || !wakes_before || !wakes_after) return std::nullopt;
  return IdleFigures{*cpu_after - *cpu_before, *wakes_after - *wakes_before};
}

// An idle editor sleeps: with nothing timed pending it waits for input
// alone and does not wake at all; the bounds (a wake-up a second, a tenth
// of the window's CPU time) leave room for what a machine's load can add
// (no wake-ups, little CPU time) and still fail a busy loop (the whole
// window) or any timer (the 100 ms poll of before: 10 a second).
inline constexpr double kIdleWakeUpsPerSecond = 1;
void ExpectAsleep(const IdleFigures& idle, Millis window);

// The p-th percentile (0..100) of `samples`, nearest rank.
double Percentile(std::vector<double> samples, double p);

}  // namespace e2e
