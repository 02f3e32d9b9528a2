// Lines of a DOS text file: CR LF, LF or a lone CR ends a line, and a ^Z
// byte ends the file. Bytes are kept as they are.
#pragma once
#include <cstddef>
#include <string_view>

namespace posix {

inline constexpr char kEndMark = '\x1A';  // ^Z
// The byte-order mark a UTF-8 file may begin with: the file's, not its
// first line's.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The text up to the first ^Z.
std::string_view TextBeforeEndMark(std::string_view data);

// The first CR, LF or ^Z from pos on, or text.size().
size_t LineBreakAt(std::string_view text, size_t pos);

// Where the first line of whole lines that holds a byte above ASCII or a
// question mark starts, or lines.size(): the lines before it are their own
// text in every encoding.
size_t PlainLinesEnd(std::string_view lines);
// The first byte above ASCII or question mark in the text, or its size.
size_t FirstNotPlain(std::string_view text);
// Whether the text is ASCII without a question mark: its display form is
// its bytes in every encoding, and no placeholder stands in it.
bool IsPlainText(std::string_view text);

// The line that starts at pos, without its end; pos moves past the end.
// False once pos has reached the end of the text.
bool NextTextLine(std::string_view text, size_t& pos, std::string_view& line);

}  // namespace posix
