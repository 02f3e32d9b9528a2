/*
 * Measures work in a forked child, so that its memory use leaves the test's own process alone. The
 * child sends the growth in kB through a pipe; the parent reads it, reaps the child and converts
 * it to bytes.
 */
#include "support/peak_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quill_test {

namespace {

// A field of /proc/self/status in kB.
long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

}  // namespace

double PeakBytesAdded(const std::function<void()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // The temporary stream closes at the end of this statement, so the peak is reset before the
    // baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKilobytes("VmRSS");
    work();
    const long added = StatusKilobytes("VmHWM") - before;
    if (write(pipe_ends[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  // With this end open, the read below would block forever if the child died without writing.
  close(pipe_ends[1]);
  long added = -1;
  if (child < 0 || read(pipe_ends[0], &added, sizeof added) != sizeof added) added = -1;
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return added < 0 ? -1 : static_cast<double>(added) * 1024;
}

}  // namespace quill_test
