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

// The p-th percentile (0..100) of `samples`, nearest rank.
double Percentile(std::vector<double> samples, double p);

}  // namespace e2e
