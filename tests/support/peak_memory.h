// The most that a piece of work adds to a process's resident memory.
#pragma once
#include <functional>

namespace quill_test {

// Measured in a child process whose high-water mark starts where it stands
// (VmHWM, reset at the start, less VmRSS then); the child does the work once
// and ends. In bytes; -1 where it could not be measured.
double PeakBytesAdded(const std::function<void()>& work);

}  // namespace quill_test
