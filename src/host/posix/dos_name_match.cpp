// DOS names compared and matched, as every host does.
#include "host/posix/dos_name_lookup.h"

namespace posix {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

size_t NameHash::operator()(std::string_view name) const {
  // Folding case before mixing gives names that SameDosName finds equal the same hash, as a hash
  // map's keys need.
  size_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
  return hash;
}

// DOS wildcards: * any run of bytes, ? one byte, letters a..z in either case.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  // Lets *.* match a name without a dot, such as README, which the loop would refuse.
  if (pattern == "*.*" || pattern == "*") return true;
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more byte and matching restarts after it: *ab against aab fails
      // at the second a, resumes at index 1 and matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over fails: a? does not match a.
  return p == pattern.size();
}

}  // namespace posix
