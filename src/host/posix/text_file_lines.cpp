#include "host/posix/text_file_lines.h"

namespace posix {

std::string_view TextBeforeEndMark(std::string_view data) { return data.substr(0, data.find(kEndMark)); }

size_t LineBreakAt(std::string_view text, size_t pos) {
  // A plain scan: find_first_of tests every byte against the set through
  // memchr, several times slower on long files.
  const char* data = text.data();
  const size_t size = text.size();
  while (pos < size && data[pos] != '\n' && data[pos] != '\r' && data[pos] != kEndMark) ++pos;
  return pos;
}

bool NextTextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  size_t end = LineBreakAt(text, pos);
  while (end < text.size() && text[end] == kEndMark) end = LineBreakAt(text, end + 1);
  if (end == text.size()) {
    line = text.substr(pos);
    pos = text.size();
    return true;
  }
  line = text.substr(pos, end - pos);
  pos = end + 1;
  if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

}  // namespace posix
