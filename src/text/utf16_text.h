// UTF-16 text files (a byte-order mark first, little- or big-endian). The
// layers above work on lines of ASCII-compatible bytes, so a UTF-16 file's
// lines are given to them in UTF-8 and taken back from it. Nothing is lost
// either way: an unpaired surrogate is carried in its three-byte form
// (WTF-8), which no UTF-8 reader takes for a character, so it shows as
// placeholders and is written back as the unit it was; an odd last byte is
// kept beside the lines.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_system.h"

namespace posix {

enum class Utf16Order { kNone, kLittle, kBig };

// The order a file's first bytes mark it in; kNone for a file that is not
// UTF-16.
Utf16Order Utf16OrderOf(std::string_view first_bytes);
inline constexpr size_t kUtf16MarkSize = 2;
// The mark itself.
std::string_view Utf16Mark(Utf16Order order);

struct Utf16Line {
  std::string text;      // in UTF-8, without its end
  std::string_view end;  // "\r\n", "\n", "\r", or "" for a last line without one
};
struct Utf16Text {
  std::vector<Utf16Line> lines;
  std::string odd_byte;  // a last byte that makes no unit, or ""
};

// The lines of a UTF-16 file's bytes after its mark: CR LF, LF or a lone
// CR (as units) ends a line; U+001A is a character like any other.
Utf16Text SplitUtf16(std::string_view bytes, Utf16Order order);

// Appends UTF-8 text in UTF-16; a byte of no character (nor of an unpaired
// surrogate's three-byte form) becomes U+FFFD.
void AppendUtf16(std::string_view utf8, Utf16Order order, std::string& out);
// Appends bytes each as the unit of its value: line ends and other
// programs' bytes, which are the same characters in UTF-16.
void AppendWidened(std::string_view bytes, Utf16Order order, std::string& out);

// The whole of a file that a line reader has begun: the first line as
// read, then its end and every further line, end and byte after a ^Z, as
// the reader splits them. Reads files to its end.
std::string RestOfFile(pc::TextFiles& files, std::string first_line);

}  // namespace posix
