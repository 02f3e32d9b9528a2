/*
 * Scans output for CSI ? sequences and applies their final letter to each listed mode in turn, on
 * a copy of the starting modes.
 */
#include "e2e/support/private_modes.h"

#include <string>
#include <vector>

namespace e2e {

PrivateModes PrivateModesAfter(std::string_view output, PrivateModes before) {
  PrivateModes modes = std::move(before);
  PrivateModes saved;
  for (size_t at = output.find("\x1b[?"); at != std::string_view::npos; at = output.find("\x1b[?", at + 1)) {
    // For "?1036;1039h" the digits build 1036, the semicolon appends a new 0 that grows to 1039,
    // and 'h' then sets both.
    std::vector<int> numbers{0};
    size_t i = at + 3;
    for (; i < output.size(); ++i) {
      char c = output[i];
      if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      } else if (c == ';') {
        numbers.push_back(0);
      } else {
        break;
      }
    }
    // The output ended inside the sequence, so it has no final letter to apply.
    if (i >= output.size()) break;
    for (int mode : numbers) {
      switch (output[i]) {
        case 'h': modes[mode] = true; break;
        case 'l': modes[mode] = false; break;
        case 's':
          if (modes.count(mode)) saved[mode] = modes[mode];
          break;
        case 'r':
          if (saved.count(mode)) modes[mode] = saved[mode];
          break;
        default: break;
      }
    }
  }
  return modes;
}

}  // namespace e2e
