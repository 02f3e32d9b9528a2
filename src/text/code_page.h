// Single-byte code pages: the character of each of the 256 codes, from the C
// library's converters. The PC's own pages (437, 850, 852, 866) show their
// control codes as the PC's glyphs; the Windows pages (1250, 1251, 1252) are
// only ever a file's encoding.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pc {

inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;

class CodePage {
 public:
  // 437, 850, 852, 866, 1250, 1251 or 1252; nothing for any other number.
  static const CodePage* Standard(int number);

  CodePage(int number, const std::array<char32_t, 256>& characters);

  int number() const { return number_; }
  bool is_pc_page() const { return number_ < 1000; }
  // kNoCharacter where the page leaves a code undefined.
  char32_t Character(uint8_t code) const { return characters_[code]; }
  // The code of c among 80h..FFh, or -1: below 80h every page is ASCII.
  int HighCode(char32_t c) const;
  // The glyph of code as UTF-8, as a PC screen shows it (code 0 as a blank).
  const std::string& GlyphUtf8(uint8_t code) const { return glyphs_[code]; }

 private:
  int number_;
  std::array<char32_t, 256> characters_;
  std::array<std::string, 256> glyphs_;
  std::unordered_map<char32_t, uint8_t> high_codes_;
};

void AppendUtf8(std::string& out, char32_t c);

// The characters of a page's codes 80h..FFh from the system's converter
// (the C library's iconv; Windows' own in quill.exe), kNoCharacter where the
// page leaves a code undefined; nothing when it has none for the page.
std::optional<std::array<char32_t, 128>> HighCharactersOf(int number);

}  // namespace pc
