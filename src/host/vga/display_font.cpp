/*
 * Assembles a 256-glyph font for a code page by finding a source glyph for each code and copying
 * its 16 bytes. DisplayFont asks a FontShelf for the fonts, and the shelf loads each path on first
 * request and remembers the outcome, failures included. Fonts without a Unicode table get one from
 * their code page order on the shelf, so that the search by character treats all fonts alike. The
 * search ends in a replacement glyph or a drawn box, so missing font files still give a complete
 * font.
 */
#include "host/vga/display_font.h"

#include <algorithm>

namespace vga {

namespace {

constexpr const char* kFontDirectory = "/usr/share/consolefonts/";
constexpr char32_t kReplacement = U'\uFFFD';

bool IsControlCode(int code) { return code < 0x20 || code == 0x7F; }

// An outlined box, two dots in from the cell's sides: plainly no letter.
void DrawBox(uint8_t* glyph) {
  for (int line = 0; line < kGlyphLines; ++line) glyph[line] = 0;
  glyph[3] = glyph[12] = 0x7E;
  for (int line = 4; line < 12; ++line) glyph[line] = 0x42;
}

}  // namespace

const std::vector<FontSource>& PreferredFonts() {
  static const std::vector<FontSource> fonts = {
      {CodePageFontPath(437), 437},
      {CodePageFontPath(850), 850},
      {CodePageFontPath(866), 866},
      {std::string(kFontDirectory) + "iso02.f16.psf.gz", 0},
      {std::string(kFontDirectory) + "LatArCyrHeb-16.psf.gz", 0},
      {std::string(kFontDirectory) + "iso07.f16.psf.gz", 0},
  };
  return fonts;
}

const Font* FontShelf::Get(const FontSource& source) {
  auto it = fonts_.find(source.path);
  // A failed load is stored as an empty optional, so the path is not tried again; files_read_
  // counts that attempt too.
  if (it == fonts_.end()) {
    FontLoad load = LoadPsfFile(source.path);
    ++files_read_;
    it = fonts_.emplace(source.path, std::move(load.font)).first;
  }
  if (!it->second) return nullptr;
  Font& font = *it->second;
  // A DOS font names its characters by the page it was drawn for; code 0
  // (a blank like the space) names none.
  if (!font.has_table() && source.page_order != 0) {
    // Once filled, the table makes has_table true, so this runs once per font, and the first page
    // order given for a path stays in force. In page 437 code 41h names 'A', so 'A' maps to glyph
    // 41h. emplace keeps the lowest code where a character occurs twice.
    if (const pc::CodePage* order = pc::CodePage::Standard(source.page_order)) {
      for (int code = 1; code < kGlyphCount; ++code) {
        char32_t c = order->Character(static_cast<uint8_t>(code));
        if (c != pc::kNoCharacter) font.unicode.emplace(c, code);
      }
    }
  }
  return &font;
}

void FontShelf::Put(const std::string& path, Font font) { fonts_[path] = std::move(font); }

Font DisplayFont(const pc::CodePage& page, FontShelf& shelf, const std::vector<FontSource>& preferred) {
  const std::string own_path = CodePageFontPath(page.number());
  const Font* own = own_path.empty() ? nullptr : shelf.Get({own_path, page.number()});
  // The control codes' glyphs come by position: the PC's in every PC page.
  const Font* controls = own;
  // Runs only when the page has no font of its own that loads; the first preferred font that loads
  // then supplies the control codes.
  for (size_t i = 0; !controls && i < preferred.size(); ++i) controls = shelf.Get(preferred[i]);

  // accept: whether the glyph will do (a replacement must show something).
  auto glyph_of = [&](char32_t c, bool (*accept)(const Font&, int)) -> std::pair<const Font*, int> {
    if (own) {
      if (int g = own->GlyphOf(c); g >= 0 && accept(*own, g)) return {own, g};
    }
    for (const FontSource& source : preferred) {
      const Font* font = shelf.Get(source);
      if (!font) continue;
      if (int g = font->GlyphOf(c); g >= 0 && accept(*font, g)) return {font, g};
    }
    return {nullptr, -1};
  };
  auto any = [](const Font&, int) { return true; };
  // Some fonts name U+FFFD at a blank glyph.
  auto visible = [](const Font& font, int g) {
    auto from = font.glyphs.begin() + g * kGlyphLines;
    return std::any_of(from, from + kGlyphLines, [](uint8_t line) { return line != 0; });
  };
  // Empty means not yet searched, while a pair with a null font means searched and not found; the
  // search therefore happens at most once, and only if some code needs it.
  std::optional<std::pair<const Font*, int>> replacement;

  Font built;
  built.glyphs.assign(static_cast<size_t>(kGlyphCount) * kGlyphLines, 0);
  for (int code = 0; code < kGlyphCount; ++code) {
    uint8_t* to = built.glyphs.data() + code * kGlyphLines;
    char32_t c = page.Character(static_cast<uint8_t>(code));
    std::pair<const Font*, int> from{nullptr, -1};
    // Control codes are taken by position without asking the page for a character. If no font
    // loaded at all, they go through the character search like the rest.
    if (IsControlCode(code) && controls) {
      from = {controls, code};
    } else if (c != pc::kNoCharacter) {
      from = glyph_of(c, any);
    }
    if (!from.first) {
      if (!replacement) replacement = glyph_of(kReplacement, visible);
      from = *replacement;
    }
    if (from.first) {
      // The glyph number may exceed 255 when the source is a 512-glyph font; the result is still
      // stored at the page's code.
      std::copy_n(from.first->glyphs.begin() + from.second * kGlyphLines, kGlyphLines, to);
    } else {
      DrawBox(to);
    }
  }
  return built;
}

}  // namespace vga
