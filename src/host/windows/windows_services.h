// The command tail and the free memory of a Windows process.
#pragma once
#include <string>
#include <vector>

#include "pc/file_system.h"

namespace windows {

class WindowsServices : public pc::HostServices {
 public:
  // The program's arguments, without the program's own name.
  explicit WindowsServices(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  // The arguments joined by single blanks.
  std::string CommandTail() override;
  // The physical memory available, saturating at 32 bits.
  uint32_t FreeMemory() override;
  uint64_t AvailableMemory() override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace windows
