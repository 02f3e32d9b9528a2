/*
 * Answers from the stored arguments and the system's memory status; a failed memory query counts
 * as 0 bytes free.
 */
#include "host/windows/windows_services.h"

#include <windows.h>

#include <algorithm>

#include "host/posix/command_tail.h"

namespace windows {

std::string WindowsServices::CommandTail() { return posix::CommandTailOf(arguments_); }

uint32_t WindowsServices::FreeMemory() {
  return static_cast<uint32_t>(std::min<uint64_t>(AvailableMemory(), 0xFFFFFFFFu));
}

uint64_t WindowsServices::AvailableMemory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the size is set first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

}  // namespace windows
