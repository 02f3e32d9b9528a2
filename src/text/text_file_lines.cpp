/*
 * Scans file bytes for line ends, ^Z and bytes whose display form may differ from the byte itself.
 * The scanners give an index, or the text's size when nothing is found, so a caller can cut at the
 * result without a special case. The line splitter steps on the line-break scanner, and the
 * plain-text tests share one scan for high bytes and question marks. No state is kept: the caller
 * holds the position, and returned views point into its buffer.
 */
#include "text/text_file_lines.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace posix {

// With no ^Z, find gives npos and substr clamps it to the whole text.
std::string_view TextBeforeEndMark(std::string_view data) { return data.substr(0, data.find(kEndMark)); }

size_t LineBreakAt(std::string_view text, size_t pos) {
  // Many bytes at a time: find_first_of tests every byte against the set
  // through memchr, several times slower on long files.
  const char* data = text.data();
  const size_t size = text.size();
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), mark = _mm_set1_epi8(kEndMark);
  // Only whole blocks are loaded, so no read passes the end; the byte loop below takes the rest.
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, mark));
    if (const int mask = _mm_movemask_epi8(hits)) return pos + static_cast<size_t>(__builtin_ctz(mask));
  }
#else
  // A word holds one of the three where one of its bytes, compared with
  // it, is zero.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  // Nonzero exactly when some byte of word is zero. The byte loop then finds which one.
  const auto has_zero = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  for (; pos + 8 <= size; pos += 8) {
    uint64_t word;
    std::memcpy(&word, data + pos, 8);
    if (has_zero(word ^ (kOnes * '\n')) | has_zero(word ^ (kOnes * '\r')) |
        has_zero(word ^ (kOnes * static_cast<uint64_t>(kEndMark))))
      break;
  }
#endif
  while (pos < size && data[pos] != '\n' && data[pos] != '\r' && data[pos] != kEndMark) ++pos;
  return pos;
}

size_t FirstNotPlain(std::string_view text) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t pos = 0;
#if defined(__SSE2__)
  const __m128i mark = _mm_set1_epi8('?');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // The high bit of each byte, and the question marks.
    const int hits = _mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, mark));
    if (hits) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  while (pos < size && static_cast<unsigned char>(data[pos]) < 0x80 && data[pos] != '?') ++pos;
  return pos;
}

bool IsPlainText(std::string_view text) { return FirstNotPlain(text) == text.size(); }

size_t PlainLinesEnd(std::string_view lines) {
  const char* data = lines.data();
  const size_t size = lines.size();
  // For "ab\ncd?" the scan stops at 5 and the walk back gives 3, the start of "cd?".
  size_t pos = FirstNotPlain(lines);
  if (pos == size) return size;
  // Back to the start of that line.
  while (pos > 0 && data[pos - 1] != '\n' && data[pos - 1] != '\r') --pos;
  return pos;
}

bool NextTextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  // A ^Z is stepped over as an ordinary byte, so a caller that wants it to end the text cuts the
  // text first.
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
