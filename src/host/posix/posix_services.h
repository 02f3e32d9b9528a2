// The command tail and the free memory of a POSIX process.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_system.h"

namespace posix {

class PosixServices : public pc::HostServices {
 public:
  // The program's arguments, without the program's own name.
  explicit PosixServices(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  PosixServices(int argc, char** argv);

  // The arguments joined by single blanks.
  std::string CommandTail() override;
  // What the kernel calls available, saturating at 32 bits.
  uint32_t FreeMemory() override;
  // What the kernel calls available.
  uint64_t AvailableMemory() override;

 private:
  std::vector<std::string> arguments_;
};

// MemAvailable of /proc/meminfo text, in bytes.
std::optional<uint64_t> MemAvailableFromMeminfo(std::string_view meminfo);

}  // namespace posix
