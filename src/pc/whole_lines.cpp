/*
 * Cuts text into lines as views into the caller's bytes, with nothing copied, and writes such
 * lines one by one, each with its own end, until the first failure.
 */
#include "pc/whole_lines.h"

#include <algorithm>

#include "pc/file_system.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

bool NextWholeLine(std::string_view lines, size_t& pos, std::string_view& line, std::string_view& end) {
  const char* data = lines.data();
  const size_t size = lines.size();
  if (pos >= size) return false;
  size_t at = pos;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a line of a description is some dozens.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    if (const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)))) {
      // The lowest set bit is the first match: hits of 0x28 add 3, and the byte loop below then
      // stops at once.
      at += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      break;
    }
  }
#endif
  while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
  line = std::string_view(data + pos, at - pos);
  if (at == size) {  // the last line, without an end
    end = {};
    pos = size;
    return true;
  }
  // CR LF is one end: in "a\r\nb" at is 1, length 2, and the next line starts at 3.
  const size_t length = at + 1 < size && data[at] == '\r' && data[at + 1] == '\n' ? 2 : 1;
  end = std::string_view(data + at, length);
  pos = at + length;
  return true;
}

IoStatus TextFiles::WriteWholeLines(std::string_view lines, LineNumber first) {
  std::string_view text, end;
  for (size_t at = 0; NextWholeLine(lines, at, text, end);) {
    if (IoStatus written = WriteLine(text, end, first); !written) return written;
    // kNewLine is no number to count from, so it goes unchanged to each line.
    if (first != kNewLine) ++first;
  }
  return {};
}

}  // namespace pc
