// The line splitter of the description file on arbitrary bytes: every byte
// before the first ^Z lands in exactly one line or one line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text_file_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view text = posix::TextBeforeEndMark(input);
  if (text.find('\x1A') != std::string_view::npos) std::abort();

  std::string joined, expected;
  for (char c : text) {
    if (c != '\r' && c != '\n') expected.push_back(c);
  }
  size_t pos = 0;
  std::string_view line;
  while (posix::NextTextLine(text, pos, line)) {
    if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    if (pos > text.size()) std::abort();
    joined.append(line);
  }
  if (pos != text.size() || joined != expected) std::abort();
  return 0;
}
