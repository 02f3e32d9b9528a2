// Code page 437, the PC's character set: every code 0..255 has a glyph.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode character of each code's glyph (code 0 shows as a blank).
extern const std::array<char32_t, 256> kCp437ToUnicode;

// The code whose glyph is c, or -1 when code page 437 has none. Printable
// ASCII maps to itself; controls map to nothing.
int UnicodeToCp437(char32_t c);

// Appends the UTF-8 form of code's glyph.
void AppendGlyphUtf8(std::string& out, uint8_t code);

// Decodes UTF-8 text into code page 437; a character code page 437 lacks,
// and every invalid byte, becomes the fallback.
std::string Utf8ToCp437(std::string_view text, char fallback = '?');

// Decodes one UTF-8 character at text[pos]; gives its length (at least 1),
// or 0 when the text ends inside it. An invalid byte gives U+FFFD, length 1.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& out);

}  // namespace pc
