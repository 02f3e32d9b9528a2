// Whole lines as TextFiles::PeekLines gives them and WriteWholeLines takes
// them: each ends in CR LF, LF or a lone CR, and no ^Z stands among them.
#pragma once
#include <cstddef>
#include <string_view>

namespace pc {

// The line that starts at pos and its end ("\r\n", "\n" or "\r"); pos moves
// past the end. False once pos has reached the end of the lines.
bool NextWholeLine(std::string_view lines, size_t& pos, std::string_view& line, std::string_view& end);

}  // namespace pc
