// The command tail that a host's services give the program.
#pragma once
#include <string>
#include <vector>

namespace posix {

// The arguments joined by single blanks.
inline std::string CommandTailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (!tail.empty()) tail.push_back(' ');
    tail += argument;
  }
  return tail;
}

}  // namespace posix
