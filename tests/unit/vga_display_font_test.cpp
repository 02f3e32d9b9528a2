// The window's font for each display code page, against Debian's console
// fonts.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/vga/display_font.h"
#include "text/code_page.h"
#include "text/text_encoding.h"

namespace {

const std::string kFonts = "/usr/share/consolefonts/";

using Glyph = std::vector<uint8_t>;

Glyph GlyphAt(const vga::Font& font, int glyph) {
  return Glyph(font.glyphs.begin() + glyph * 16, font.glyphs.begin() + glyph * 16 + 16);
}

const vga::Font& Loaded(const std::string& file) {
  static std::map<std::string, vga::Font> fonts;
  auto it = fonts.find(file);
  if (it == fonts.end()) {
    vga::FontLoad load = vga::LoadPsfFile(kFonts + file);
    EXPECT_TRUE(load.font) << load.error;
    it = fonts.emplace(file, load.font ? *load.font : vga::Font{}).first;
  }
  return it->second;
}

// The glyph the font's own table gives the character; for a DOS font
// without a table, the glyph at the character's code in its page.
Glyph GlyphOf(const std::string& file, char32_t c, int page = 0) {
  const vga::Font& font = Loaded(file);
  int g = page ? pc::CodePage::Standard(page)->HighCode(c) : font.GlyphOf(c);
  EXPECT_GE(g, 0) << file << " has no U+" << std::hex << static_cast<uint32_t>(c);
  return g >= 0 ? GlyphAt(font, g) : Glyph(16, 0);
}

// Code page 852 has no DOS font at Debian: its letters come from the fonts
// that name them, its frame graphics and control glyphs stay the PC's.
TEST(DisplayFont, Page852ShowsItsOwnLetters) {
  vga::FontShelf shelf;
  const vga::Font font = vga::DisplayFont(*pc::CodePage::Standard(852), shelf);
  const vga::Font& pc437 = Loaded("default8x16.psf.gz");
  struct Case {
    int code;
    char32_t character;
    const char* source;  // the first font in order of preference that has it
    int page = 0;        // the order of a DOS font without a table
  } cases[] = {
      {0x85, U'\u016F', "iso02.f16.psf.gz"},        // ů
      {0xA5, U'\u0105', "iso02.f16.psf.gz"},        // ą
      {0x9F, U'\u010D', "iso02.f16.psf.gz"},        // č
      {0xD8, U'\u011B', "iso02.f16.psf.gz"},        // ě
      {0x9D, U'\u0141', "iso02.f16.psf.gz"},        // Ł
      {0xE3, U'\u0143', "LatArCyrHeb-16.psf.gz"},   // Ń, which the Latin-2 font lacks
      {0xB5, U'\u00C1', "cp850-8x16.psf.gz", 850},  // Á, drawn for DOS
      {0x82, U'\u00E9', "default8x16.psf.gz"},      // é, as in 437
      {0xF5, U'\u00A7', "default8x16.psf.gz"},      // §, the PC's glyph of code 15h
      {0xC4, U'\u2500', "default8x16.psf.gz"},      // the frame graphics
      {0xCD, U'\u2550', "default8x16.psf.gz"},     {0xB3, U'\u2502', "default8x16.psf.gz"},
      {0xDB, U'\u2588', "default8x16.psf.gz"},     {0x01, U'\u263A', "default8x16.psf.gz"},  // control glyphs
      {0x10, U'\u25BA', "default8x16.psf.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
    EXPECT_EQ(pc::CodePage::Standard(852)->Character(static_cast<uint8_t>(c.code)), c.character);
    EXPECT_EQ(GlyphAt(font, c.code), GlyphOf(c.source, c.character, c.page));
  }
  // Where 852 differs from 437, the letter is no longer 437's.
  for (int code : {0x85, 0xA5, 0x9F, 0xD8, 0xE3, 0xB5})
    EXPECT_NE(GlyphAt(font, code), GlyphAt(pc437, code)) << std::hex << code;
  // No two codes look alike: a font whose table names the wrong glyph
  // would show one letter twice.
  for (int a = 0x80; a < 0x100; ++a)
    for (int b = a + 1; b < 0x100; ++b)
      EXPECT_NE(GlyphAt(font, a), GlyphAt(font, b)) << std::hex << a << " and " << b << " look alike";
  // Every control code and the blank of code 0 as the PC has them.
  for (int code : {0x00, 0x07, 0x0A, 0x1F, 0x7F}) EXPECT_EQ(GlyphAt(font, code), GlyphAt(pc437, code)) << code;
}

// The pages with a DOS font show exactly that font, as before.
TEST(DisplayFont, APageWithItsOwnFontShowsThatFont) {
  struct Case {
    int page;
    const char* file;
  } cases[] = {{437, "default8x16.psf.gz"}, {850, "cp850-8x16.psf.gz"}, {866, "cp866-8x16.psf.gz"}};
  for (const Case& c : cases) {
    vga::FontShelf shelf;
    const vga::Font font = vga::DisplayFont(*pc::CodePage::Standard(c.page), shelf);
    const vga::Font& own = Loaded(c.file);
    for (int code = 0; code < 256; ++code) EXPECT_EQ(GlyphAt(font, code), GlyphAt(own, code)) << c.page << " " << code;
    // Nothing beyond the page's own font was read.
    EXPECT_EQ(shelf.files_read(), 1) << c.page;
  }
}

// A page built for the run on top of a DOS page: the letters it gave codes
// show as themselves, the codes it kept as the DOS font draws them.
TEST(DisplayFont, APageBuiltForTheRunShowsItsExtraLetters) {
  // Russian, Polish and Greek: 866 holds the Cyrillic, not the rest.
  struct Extra {
    char32_t character;
    const char* source;
  } extras[] = {{U'\u0105', "iso02.f16.psf.gz"},
                {U'\u0142', "iso02.f16.psf.gz"},
                {U'\u03BB', "iso07.f16.psf.gz"},
                {U'\u03AD', "iso07.f16.psf.gz"}};
  std::vector<char32_t> text = {U'\u043F', U'\u0440', U'\u0416', U'\u00B0'};
  for (const Extra& e : extras) text.push_back(e.character);
  std::shared_ptr<const pc::CodePage> page = pc::DisplayPageFor(pc::TextCoding{}, text);
  ASSERT_EQ(page->number(), 866);
  const pc::CodePage& base = *pc::CodePage::Standard(866);
  vga::FontShelf shelf;
  const vga::Font font = vga::DisplayFont(*page, shelf);
  const vga::Font& cp866 = Loaded("cp866-8x16.psf.gz");
  for (const Extra& e : extras) {
    int code = page->HighCode(e.character);
    ASSERT_GE(code, 0x80);
    EXPECT_NE(base.Character(static_cast<uint8_t>(code)), e.character);
    EXPECT_EQ(GlyphAt(font, code), GlyphOf(e.source, e.character)) << std::hex << code;
    EXPECT_NE(GlyphAt(font, code), GlyphAt(cp866, code)) << std::hex << code;
  }
  for (int code = 0; code < 256; ++code) {
    if (page->Character(static_cast<uint8_t>(code)) == base.Character(static_cast<uint8_t>(code))) {
      EXPECT_EQ(GlyphAt(font, code), GlyphAt(cp866, code)) << std::hex << code;
    }
  }
}

// A character that no font has, and a code the page leaves undefined, show
// a replacement: the first visible U+FFFD of the fonts (the Latin-2 font
// names a blank one), or a box where none has one; never a letter.
TEST(DisplayFont, ACharacterNoFontHasShowsAReplacement) {
  std::array<char32_t, 256> characters;
  for (int code = 0; code < 256; ++code)
    characters[code] = pc::CodePage::Standard(437)->Character(static_cast<uint8_t>(code));
  characters[0x80] = U'\U0001F600';  // no console font has it
  characters[0x81] = pc::kNoCharacter;
  const pc::CodePage page(852, characters);

  vga::FontShelf shelf;
  const vga::Font font = vga::DisplayFont(page, shelf);
  for (int code : {0x80, 0x81}) EXPECT_EQ(GlyphAt(font, code), GlyphOf("LatArCyrHeb-16.psf.gz", U'\uFFFD')) << code;

  // Only the PC's font, which has no U+FFFD: a box, unlike every glyph
  // that font has.
  vga::FontShelf only_pc;
  const vga::Font boxed = vga::DisplayFont(page, only_pc, {{vga::kDefaultFontPath, 437}});
  const vga::Font& pc437 = Loaded("default8x16.psf.gz");
  for (int code : {0x80, 0x81}) {
    Glyph box = GlyphAt(boxed, code);
    EXPECT_NE(box, Glyph(16, 0)) << code;
    for (int g = 0; g < 256; ++g) EXPECT_NE(box, GlyphAt(pc437, g)) << code << " looks like glyph " << g;
  }
  EXPECT_EQ(GlyphAt(boxed, 0x82), GlyphAt(pc437, 0x82));
}

// Each font file is read once however often it is asked for; a file that
// cannot be read is passed over.
TEST(DisplayFont, EachFontIsReadOnce) {
  vga::FontShelf shelf;
  const std::vector<vga::FontSource> preferred = {
      {kFonts + "missing-8x16.psf.gz", 0}, {vga::kDefaultFontPath, 437}, {kFonts + "iso02.f16.psf.gz", 0}};
  const vga::Font first = vga::DisplayFont(*pc::CodePage::Standard(852), shelf, preferred);
  const int read = shelf.files_read();
  EXPECT_EQ(read, 3);
  const vga::Font again = vga::DisplayFont(*pc::CodePage::Standard(852), shelf, preferred);
  EXPECT_EQ(shelf.files_read(), read);
  EXPECT_EQ(again.glyphs, first.glyphs);
  EXPECT_EQ(GlyphAt(first, 0x85), GlyphOf("iso02.f16.psf.gz", U'\u016F'));
  EXPECT_EQ(GlyphAt(first, 0x01), GlyphAt(Loaded("default8x16.psf.gz"), 0x01));

  // A font already read is not read again.
  vga::FontShelf seeded;
  seeded.Put(vga::kDefaultFontPath, Loaded("default8x16.psf.gz"));
  vga::DisplayFont(*pc::CodePage::Standard(437), seeded);
  EXPECT_EQ(seeded.files_read(), 0);
}

}  // namespace
