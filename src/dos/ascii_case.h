// The program's one case fold. DOS names, the command line and the
// description file's names have no case for the letters a..z alone; every
// other byte, a code page's letters among them, stays as it is.
#pragma once
#include <string>
#include <string_view>

namespace dos {

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

}  // namespace dos
