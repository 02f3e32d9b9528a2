/*
 * Builds PSF fonts in memory, has them parsed, and compares the glyph bytes, the error texts and
 * the character-to-glyph table with known values. Small helpers assemble the header, the glyphs
 * and the optional Unicode table as byte strings, which go to the parser directly or by way of
 * plain and gzip files in a temporary directory. Further tests read the console fonts installed on
 * the system and fail where those are absent. The last one carries a parsed font on into the
 * adapter's font plane.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/vga/psf_font.h"
#include "support/temp_directory.h"

namespace {

// The braces make a string of exactly four bytes, lowest first, so zero bytes are kept: Le32(32)
// is 0x20 followed by three zeros. A C string would end at the first of them.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// The byte depends on both glyph and line, so a wrong offset or stride shows up in a comparison.
// Values wrap at 8 bits: glyph 256 has the same bytes as glyph 0, and tests that must tell the
// halves of a 512-glyph font apart need something else, such as a table.
std::string Glyphs(int count, int lines) {
  std::string g;
  for (int c = 0; c < count; ++c)
    for (int l = 0; l < lines; ++l) g.push_back(static_cast<char>(c ^ (l * 17)));
  return g;
}

// The four-byte PSF1 header is two magic bytes, the mode and the height. Width is not stored,
// being 8 dots by definition, so the height is also the number of bytes in a glyph.
std::string Psf1(uint8_t mode, uint8_t height, int count) {
  return std::string{0x36, 0x04, static_cast<char>(mode), static_cast<char>(height)} + Glyphs(count, height);
}

std::string Psf2(uint32_t count, uint32_t height, uint32_t width, uint32_t header = 32, uint32_t flags = 0) {
  // Rows are padded to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes, hence 32 bytes for
  // 16 lines.
  uint32_t bytes_per_glyph = height * ((width + 7) / 8);
  std::string s = "\x72\xB5\x4A\x86" + Le32(0) + Le32(header) + Le32(flags) + Le32(count) + Le32(bytes_per_glyph) +
                  Le32(height) + Le32(width);
  // The fields above fill 32 bytes. A larger header size is padded with zeros, so the glyphs start
  // where the header says; a smaller one would cut fields off.
  s.resize(header, '\0');
  return s + Glyphs(static_cast<int>(count), static_cast<int>(bytes_per_glyph));
}

TEST(PsfFont, ReadsBothVersions) {
  struct Case {
    const char* name;
    std::string bytes;
    int glyphs;
  };
  const Case cases[] = {
      {"psf1", Psf1(0x02, 16, 256), 256},
      {"psf1 with 512 glyphs", Psf1(0x01, 16, 512), 512},
      {"psf2", Psf2(256, 16, 8), 256},
      {"psf2 with a longer header", Psf2(256, 16, 8, 48), 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vga::FontLoad load = vga::ParsePsf(c.bytes, "f");
    ASSERT_TRUE(load.font) << load.error;
    // Sixteen bytes a glyph, checked with ASSERT because the indexing below would run past the end
    // of a shorter vector.
    ASSERT_EQ(load.font->glyphs.size(), static_cast<size_t>(c.glyphs) * 16);
    EXPECT_EQ(load.font->glyph_count(), c.glyphs);
    EXPECT_EQ(load.font->glyphs[65 * 16 + 3], static_cast<uint8_t>(65 ^ 51));
    EXPECT_EQ(load.font->glyphs[255 * 16 + 15], static_cast<uint8_t>(255 ^ (15 * 17)));
  }
}

TEST(PsfFont, RejectsABadFileWithAClearMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Sizes in the messages count the glyph bytes alone. The cut PSF1 file keeps its 4 header bytes
  // and 100 glyphs, thus 1600 bytes of the 256 * 16 = 4096. In the last case the header size at
  // offset 8 is overwritten with 4096 in a file of 32 bytes; the amount left must come out as 0
  // and not wrap below zero.
  const Case cases[] = {
      {"empty", "", "font.psf: not a PSF font"},
      {"text", "hello, this is no font at all", "font.psf: not a PSF font"},
      {"psf1 8 lines high", Psf1(0, 8, 256), "font.psf: glyphs of 8x8 dots, 8x16 needed"},
      {"psf1 cut short", Psf1(0, 16, 256).substr(0, 4 + 100 * 16),
       "font.psf: cut short: 1600 bytes of glyphs, 4096 needed"},
      {"psf1 header only", std::string{0x36, 0x04, 0, 16}, "font.psf: cut short: 0 bytes of glyphs, 4096 needed"},
      {"psf2 9 dots wide", Psf2(256, 16, 9), "font.psf: glyphs of 9x16 dots, 8x16 needed"},
      {"psf2 too few glyphs", Psf2(128, 16, 8), "font.psf: 128 glyphs, 256 needed"},
      {"psf2 header beyond the file", Psf2(256, 16, 8).substr(0, 32).replace(8, 4, Le32(4096)),
       "font.psf: cut short: 0 bytes of glyphs, 4096 needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vga::FontLoad load = vga::ParsePsf(c.bytes, "font.psf");
    EXPECT_FALSE(load.font);
    EXPECT_EQ(load.error, c.error);
  }
}

TEST(PsfFont, ReadsPlainAndCompressedFilesAndNamesAMissingOne) {
  quill_test::TempDirectory dir;
  const std::string plain = (dir.path() / "plain.psf").string();
  const std::string packed = (dir.path() / "packed.psf.gz").string();
  const std::string font = Psf1(0x02, 16, 256);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is loaded below.
  std::ofstream(plain, std::ios::binary) << font;
  gzFile out = gzopen(packed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, font.data(), static_cast<unsigned>(font.size()));
  // Closing writes the rest of the compressed data and the gzip trailer; until then the file is
  // incomplete.
  gzclose(out);
  for (const std::string& path : {plain, packed}) {
    vga::FontLoad load = vga::LoadPsfFile(path);
    ASSERT_TRUE(load.font) << load.error;
    EXPECT_EQ(load.font->glyphs[7 * 16 + 2], static_cast<uint8_t>(7 ^ 34));
  }
  const std::string missing = (dir.path() / "none.psf.gz").string();
  vga::FontLoad load = vga::LoadPsfFile(missing);
  EXPECT_FALSE(load.font);
  EXPECT_EQ(load.error, missing + ": cannot be opened: No such file or directory");
}

TEST(PsfFont, TheConsoleFontHasThePcGlyphs) {
  vga::FontLoad load = vga::LoadPsfFile(vga::kDefaultFontPath);
  ASSERT_TRUE(load.font) << load.error;
  const auto& g = load.font->glyphs;
  for (int line = 0; line < 16; ++line) {
    EXPECT_EQ(g[0xDB * 16 + line], 0xFF) << "full block, line " << line;
    EXPECT_EQ(g[0x20 * 16 + line], 0x00) << "blank, line " << line;
    EXPECT_EQ(g[0xC4 * 16 + line], line == 7 ? 0xFF : 0x00) << "horizontal line, line " << line;
  }
}

// The console fonts of the display code pages: the same frame graphics as
// the PC's font, their own letters where the pages differ.
TEST(PsfFont, EachDisplayPageHasItsConsoleFont) {
  vga::FontLoad pc437 = vga::LoadPsfFile(vga::CodePageFontPath(437));
  ASSERT_TRUE(pc437.font) << pc437.error;
  struct Case {
    int page;
    int differing;  // a code whose letter differs from code page 437's
  } cases[] = {{850, 0x9B}, {866, 0x80}};
  for (const Case& c : cases) {
    vga::FontLoad load = vga::LoadPsfFile(vga::CodePageFontPath(c.page));
    ASSERT_TRUE(load.font) << load.error;
    auto glyph = [](const vga::Font& font, int code) {
      return std::vector<uint8_t>(font.glyphs.begin() + code * 16, font.glyphs.begin() + code * 16 + 16);
    };
    // These codes are frame and block characters, which must be identical in the three pages. The
    // comparison after the loop makes sure that the same font was not simply loaded for both
    // pages.
    for (int code : {0xC4, 0xC9, 0xCD, 0xDA, 0xDB})
      EXPECT_EQ(glyph(*load.font, code), glyph(*pc437.font, code)) << c.page;
    EXPECT_NE(glyph(*load.font, c.differing), glyph(*pc437.font, c.differing)) << c.page;
  }
  EXPECT_EQ(vga::CodePageFontPath(852), "");  // Debian has none in that order
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A PSF1 table: each glyph's 16-bit characters, 0xFFFE before each
// sequence, 0xFFFF after the glyph.
std::string Psf1Table(const std::vector<std::vector<uint16_t>>& entries) {
  std::string table;
  for (const auto& entry : entries) {
    // Units go out as they are given, so a caller that wants a sequence puts the 0xFFFE into the
    // entry itself. An empty entry becomes a lone 0xFFFF, a glyph without names.
    for (uint16_t unit : entry) table += Le16(unit);
    table += Le16(0xFFFF);
  }
  return table;
}

struct Named {
  char32_t character;
  int glyph;  // -1: the table names it nowhere
};

void ExpectNames(const vga::Font& font, const std::vector<Named>& names) {
  for (const Named& n : names)
    EXPECT_EQ(font.GlyphOf(n.character), n.glyph) << "U+" << std::hex << static_cast<uint32_t>(n.character);
}

// The characters each glyph shows alone; a sequence (a letter with
// combining marks) names none of its characters, and a character named
// twice keeps its first glyph.
TEST(PsfFont, ReadsAPsf2UnicodeTable) {
  std::string table;
  table += "A\xFF";          // glyph 0
  table += "B\xC3\x84\xFF";  // 1: B and U+00C4, two characters
  // The literal is split because a hex escape takes in all hex digits that follow: "\xFEE" would
  // be read as one escape. 0xFE opens a sequence and 0xFF ends the glyph's entry.
  table +=
      "C\xFE"
      "E\xCC\x81\xFE"
      "Z\xFF";  // 2: C; E with a combining acute; a lone Z
  table +=
      "\x80"
      "D\xFF";                      // 3: a stray continuation byte, then D
  table += "A\xE2\x82\xAC\xFF";     // 4: A again, and the euro sign
  table += "\xF0\x9F\x98\x80\xFF";  // 5: a character beyond 16 bits
  // There is no end mark and no third byte, so the table stops inside a character. The names read
  // before it must survive, and the 249 glyphs after this one have no entry at all.
  table += "\xE2\x82";              // 6: cut short in a character
  const std::string bytes = Psf2(256, 16, 8, 32, 1) + table;
  vga::FontLoad load = vga::ParsePsf(bytes, "f");
  ASSERT_TRUE(load.font) << load.error;
  EXPECT_TRUE(load.font->has_table());
  ExpectNames(*load.font, {{U'A', 0},
                           {U'B', 1},
                           {U'\u00C4', 1},
                           {U'C', 2},
                           {U'E', -1},
                           {U'\u0301', -1},
                           {U'Z', 2},
                           {U'D', 3},
                           {U'\u20AC', 4},
                           {U'\U0001F600', 5},
                           {U'\u0080', -1}});
  // Glyphs are the same as without a table.
  EXPECT_EQ(load.font->glyphs, vga::ParsePsf(Psf2(256, 16, 8), "f").font->glyphs);
  // The flag decides: the same bytes without it name nothing.
  vga::FontLoad untabled = vga::ParsePsf(Psf2(256, 16, 8) + table, "f");
  ASSERT_TRUE(untabled.font);
  EXPECT_FALSE(untabled.font->has_table());
  EXPECT_EQ(untabled.font->GlyphOf(U'A'), -1);
}

TEST(PsfFont, ReadsAPsf1UnicodeTable) {
  std::vector<std::vector<uint16_t>> entries(300);
  entries[0] = {0x0041};
  entries[1] = {0x0042, 0x00C4};
  entries[2] = {0x0043, 0xFFFE, 0x0045, 0x0301, 0xFFFE, 0x005A};
  entries[3] = {0xD83D, 0x0044};  // a lone surrogate names nothing
  entries[4] = {0x0041, 0x20AC};
  entries[299] = {0x0416};  // in the second 256
  struct Case {
    const char* name;
    uint8_t mode;
    int glyphs;
  } cases[] = {{"256 glyphs", 0x02, 256}, {"with sequences", 0x04, 256}, {"512 glyphs", 0x03, 512}};
  // The mode's bits combine: 0x01 stands for 512 glyphs and 0x02 for a table, so 0x03 is both.
  // 0x04 announces a table with sequences and is enough without 0x02.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint16_t>> table(entries.begin(),
                                             entries.begin() + std::min<size_t>(entries.size(), c.glyphs));
    // The table needs one entry per glyph. With 256 glyphs the 300 entries were cut above, so
    // U+0416 at 299 is gone and -1 is expected; with 512 the missing 212 are added empty.
    table.resize(c.glyphs);
    vga::FontLoad load = vga::ParsePsf(Psf1(c.mode, 16, c.glyphs) + Psf1Table(table), "f");
    ASSERT_TRUE(load.font) << load.error;
    ExpectNames(*load.font, {{U'A', 0},
                             {U'B', 1},
                             {U'\u00C4', 1},
                             {U'C', 2},
                             {U'E', -1},
                             {U'Z', 2},
                             {U'D', 3},
                             {U'\u20AC', 4},
                             {U'\u0416', c.glyphs == 512 ? 299 : -1}});
  }
  // Without the table bits the bytes after the glyphs are not a table.
  vga::FontLoad plain = vga::ParsePsf(Psf1(0x00, 16, 256) + Psf1Table(entries), "f");
  ASSERT_TRUE(plain.font);
  EXPECT_FALSE(plain.font->has_table());
  // A table cut short names what it holds.
  std::string cut = Psf1(0x02, 16, 256) + Psf1Table({{0x0041}, {0x0042}});
  // This removes half of the last 0xFFFF. The B before it is complete and must still be found.
  cut.resize(cut.size() - 1);
  vga::FontLoad short_table = vga::ParsePsf(cut, "f");
  ASSERT_TRUE(short_table.font);
  ExpectNames(*short_table.font, {{U'A', 0}, {U'B', 1}});
}

// The console fonts the window builds its pages from name their characters.
TEST(PsfFont, TheConsoleFontsNameTheirCharacters) {
  struct Case {
    const char* file;
    char32_t character;
    int glyph;
  } cases[] = {
      {"default8x16.psf.gz", U'\u2500', 0xC4},                                        // the PC's order
      {"default8x16.psf.gz", U'\u263A', 0x01},  {"iso02.f16.psf.gz", U'\u016F', -2},  // -2: somewhere
      {"LatArCyrHeb-16.psf.gz", U'\u0416', -2}, {"LatArCyrHeb-16.psf.gz", U'\uFFFD', -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vga::FontLoad load = vga::LoadPsfFile(std::string("/usr/share/consolefonts/") + c.file);
    ASSERT_TRUE(load.font) << load.error;
    // GlyphOf gives -1 for an unknown character, so -2 is free to mean that the position does not
    // matter as long as there is one.
    if (c.glyph == -2) {
      EXPECT_GE(load.font->GlyphOf(c.character), 0);
    } else {
      EXPECT_EQ(load.font->GlyphOf(c.character), c.glyph);
    }
  }
}

TEST(PsfFont, GoesIntoPlaneTwoAtThirtyTwoBytesAGlyph) {
  vga::FontLoad load = vga::ParsePsf(Psf1(0, 16, 256), "f");
  ASSERT_TRUE(load.font);
  pc::Vga adapter;
  // The whole plane is filled with 0xAA first, so that a byte the font load writes as zero differs
  // from one it leaves alone.
  adapter.LoadFont(std::vector<uint8_t>(pc::Vga::kPlaneSize, 0xAA));
  std::vector<uint8_t> block = vga::FontBlock(*load.font);
  EXPECT_EQ(block.size(), 256u * 32);
  adapter.LoadFont(block);
  EXPECT_EQ(adapter.font_plane()[66 * 32 + 5], static_cast<uint8_t>(66 ^ 85));
  EXPECT_EQ(adapter.font_plane()[66 * 32 + 16], 0);
  EXPECT_EQ(adapter.font_plane()[66 * 32 + 31], 0);
  EXPECT_EQ(adapter.font_plane()[256 * 32], 0xAA);  // the second block is not touched
}

}  // namespace
