// The window's font for the run's display code page, built code by code
// from Debian's console fonts: the page's own DOS font where Debian has
// one, and for every code that font lacks (or every code of a page without
// one, such as 852 or a page built for the run) the glyph of the code's
// character from the fonts that name their characters.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/vga/psf_font.h"
#include "text/code_page.h"

namespace vga {

// A console font, and for a font without a Unicode table the code page
// whose order its glyphs are in (0: none).
struct FontSource {
  std::string path;
  int page_order = 0;
};

// Where a character's glyph is sought when the page's own font lacks it,
// best first: the PC's font; the DOS fonts of 850 and 866; the ISO Latin-2
// font, drawn on the PC's lines (not lat2u-16, whose table names the
// glyph of U+0143 as U+0141); one with Latin, Arabic, Cyrillic and
// Hebrew, a line lower; the ISO Greek font.
const std::vector<FontSource>& PreferredFonts();

// The fonts of a run, each file read once, when first asked for.
class FontShelf {
 public:
  // The font at source.path, its table taken from source.page_order when
  // the file has none; null when it cannot be had (asked again, not read
  // again).
  const Font* Get(const FontSource& source);
  // A font the run already read, under its path.
  void Put(const std::string& path, Font font);
  int files_read() const { return files_read_; }

 private:
  std::map<std::string, std::optional<Font>> fonts_;
  int files_read_ = 0;
};

// The 256 glyphs of page: the control codes (01h-1Fh, 7Fh) as the page's
// own font or the PC's font has them; every other code the glyph of its
// character from the page's own font, else from the preferred fonts in
// order; a character that no font has (or a code the page leaves
// undefined) as the first font's visible replacement glyph (U+FFFD), else
// a box.
Font DisplayFont(const pc::CodePage& page, FontShelf& shelf,
                 const std::vector<FontSource>& preferred = PreferredFonts());

}  // namespace vga
