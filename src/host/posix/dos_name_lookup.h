// DOS names have no case. A name that does not exist as given is found
// without case (a..z) among the entries of its directory, so that
// DESCRIPT.ION reaches the Descript.ion that far2l wrote.
#pragma once
#include <string>
#include <string_view>

namespace posix {

// The hosts' one case fold: a..z to A..Z, every other byte as it is.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string_view text);

// Equal but for the case of a..z.
bool SameDosName(std::string_view a, std::string_view b);

// Names as keys that match whatever the case of a..z.
struct NameHash {
  size_t operator()(std::string_view name) const;
};
struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameDosName(a, b); }
};

// DOS wildcards: * any run of bytes, ? one byte, letters a..z in either case.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// The path for a name: the name itself when an entry of that exact name
// exists (or when the directory cannot be read), else the entry of its
// directory that matches it without case (the first in byte order when
// several do), else the name itself, so that a new file takes the name as
// given. With names (the directory's names as last read, of the current
// directory), a name of that directory is looked up among them while they
// still stand for it, instead of reading the directory again.
class DirectoryNames;
std::string ResolveDosName(std::string_view name, DirectoryNames* names = nullptr);

}  // namespace posix
