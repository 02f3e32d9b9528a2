// PC screen fonts (PSF, versions 1 and 2, plain or gzip-compressed), as the
// Linux console keeps them: the ROM font that the window loads into plane 2.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/vga.h"

namespace vga {

// The PC's own 8x16 font in code page 437, as Debian's console fonts ship it.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// Debian's 8x16 console font in the order of a PC code page, where it has
// one (437, 850, 866); empty for any other.
std::string CodePageFontPath(int code_page);

inline constexpr int kGlyphCount = 256;
inline constexpr int kGlyphLines = 16;

// The glyphs of a font, 8x16 dots each (256, or 512 in a font with the
// larger set): line l of glyph g is byte g * 16 + l, bit 7 the leftmost dot.
// The first 256 are the font's own code order, the ROM font's.
struct Font {
  std::vector<uint8_t> glyphs;
  // The glyph of each character the font's Unicode table names on its own
  // (the first glyph that names it); empty for a font without a table.
  // Sequences (a letter with combining marks) show one composed glyph and
  // name no character here.
  std::unordered_map<char32_t, int> unicode;

  int glyph_count() const { return static_cast<int>(glyphs.size() / kGlyphLines); }
  bool has_table() const { return !unicode.empty(); }
  // The glyph that shows c, or -1.
  int GlyphOf(char32_t c) const {
    auto it = unicode.find(c);
    return it == unicode.end() ? -1 : it->second;
  }
};

struct FontLoad {
  std::optional<Font> font;
  std::string error;  // why not, when font is empty: "name: what is wrong"
};

// The font in bytes (uncompressed); name begins the error message.
FontLoad ParsePsf(std::string_view bytes, std::string_view name);
// The font in a file, gzip-compressed or not.
FontLoad LoadPsfFile(const std::string& path);

// The font as the character generator holds it: glyph c at c * 32, the
// lines below 16 blank.
std::vector<uint8_t> FontBlock(const Font& font);

}  // namespace vga
