// What of a descript.ion line's grammar both sides of the host call read:
// where the name the line begins with stands. The program attaches the line
// to an entry by it; the host matches it to the directory's names when it
// reads the line and writes it in the name's own bytes. One reading of it
// for both, so that they never take different parts of a line for its name.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pc {

// ^D: the rest of a line belongs to other programs.
inline constexpr char kPeerTailMark = '\x04';

// The name a line begins with: after any blanks, between double quotes
// where the line opens with one that closes, else up to the first blank or
// tab (or the line's end). Empty for a blank line.
struct LineName {
  size_t begin = 0;     // its first byte (after an opening quote)
  size_t end = 0;       // after its last byte
  size_t head_end = 0;  // after its closing quote, if any: where the rest of the line starts
  bool quoted = false;
  std::string_view Of(std::string_view line) const { return line.substr(begin, end - begin); }
};

inline LineName NameOfLine(std::string_view line) {
  LineName name;
  size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  name.begin = name.end = name.head_end = first;
  if (first == line.size()) return name;
  if (line[first] == '"') {
    if (const size_t close = line.find('"', first + 1); close != std::string_view::npos) {
      name.begin = first + 1;
      name.end = close;
      name.head_end = close + 1;
      name.quoted = true;
      return name;
    }
  }
  size_t end = first;
  // Sixteen bytes at a time where the line has them (the compiler's
  // vectors: two compares), then eight: a blank or a tab is found with no
  // loop over the bytes.
  typedef char Bytes16 __attribute__((vector_size(16)));
  for (; end + 16 <= line.size(); end += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, line.data() + end, sizeof bytes);
    const Bytes16 found = (bytes == ' ') | (bytes == '\t');
    uint64_t words[2];
    std::memcpy(words, &found, sizeof words);
    if ((words[0] | words[1]) != 0) {
      if constexpr (std::endian::native == std::endian::big) {  // as bytes in order
        words[0] = __builtin_bswap64(words[0]);
        words[1] = __builtin_bswap64(words[1]);
      }
      const size_t at = words[0] != 0 ? static_cast<size_t>(std::countr_zero(words[0])) / 8
                                      : 8 + static_cast<size_t>(std::countr_zero(words[1])) / 8;
      name.end = name.head_end = end + at;
      return name;
    }
  }
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  for (; end + 8 <= line.size(); end += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + end, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // as bytes in order
    const uint64_t blanks = word ^ (kOnes * ' '), tabs = word ^ (kOnes * '\t');
    // The high bit of each byte that is zero (and of none before the first).
    const uint64_t hits = ((blanks - kOnes) & ~blanks & kHighs) | ((tabs - kOnes) & ~tabs & kHighs);
    if (hits != 0) {
      name.end = name.head_end = end + static_cast<size_t>(std::countr_zero(hits)) / 8;
      return name;
    }
  }
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  name.end = name.head_end = end;
  return name;
}

}  // namespace pc
