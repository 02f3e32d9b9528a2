// The most that a piece of work adds to a process's resident memory.
#pragma once
#include <functional>

namespace quill_test {

// Measured in a child process whose high-water mark starts where it stands
// (VmHWM, reset at the start, less VmRSS then); the child does the work once
// and ends. In bytes; -1 where it could not be measured.
double PeakBytesAdded(const std::function<void()>& work);

// What a sanitizer build's resident set still holds of blocks freed during
// the work (its quarantine keeps them a while): an allowance for a bound on
// PeakBytesAdded where the work frees this much; none in other builds.
constexpr double FreedButKept(double freed) {
#if defined(__SANITIZE_ADDRESS__)
  return 1.5 * freed;
#else
  return 0 * freed;
#endif
}

}  // namespace quill_test
