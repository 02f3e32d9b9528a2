#include "host/vga/psf_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace {

std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

std::string Glyphs(int count, int lines) {
  std::string g;
  for (int c = 0; c < count; ++c)
    for (int l = 0; l < lines; ++l) g.push_back(static_cast<char>(c ^ (l * 17)));
  return g;
}

std::string Psf1(uint8_t mode, uint8_t height, int count) {
  return std::string{0x36, 0x04, static_cast<char>(mode), static_cast<char>(height)} + Glyphs(count, height);
}

std::string Psf2(uint32_t count, uint32_t height, uint32_t width, uint32_t header = 32) {
  uint32_t bytes_per_glyph = height * ((width + 7) / 8);
  std::string s = "\x72\xB5\x4A\x86" + Le32(0) + Le32(header) + Le32(0) + Le32(count) + Le32(bytes_per_glyph) +
                  Le32(height) + Le32(width);
  s.resize(header, '\0');
  return s + Glyphs(static_cast<int>(count), static_cast<int>(bytes_per_glyph));
}

TEST(PsfFont, ReadsBothVersions) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"psf1", Psf1(0x02, 16, 256)},
      {"psf1 with 512 glyphs", Psf1(0x01, 16, 512)},
      {"psf2", Psf2(256, 16, 8)},
      {"psf2 with a longer header", Psf2(256, 16, 8, 48)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vga::FontLoad load = vga::ParsePsf(c.bytes, "f");
    ASSERT_TRUE(load.font) << load.error;
    ASSERT_EQ(load.font->glyphs.size(), 256u * 16);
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
  const Case cases[] = {
      {"empty", "", "font.psf: not a PSF font"},
      {"text", "hello, this is no font at all", "font.psf: not a PSF font"},
      {"psf1 8 lines high", Psf1(0, 8, 256), "font.psf: glyphs of 8x8 dots, 8x16 needed"},
      {"psf1 cut short", Psf1(0, 16, 256).substr(0, 4 + 100 * 16), "font.psf: cut short: 1600 bytes of glyphs, 4096 needed"},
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
  std::ofstream(plain, std::ios::binary) << font;
  gzFile out = gzopen(packed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, font.data(), static_cast<unsigned>(font.size()));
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
    for (int code : {0xC4, 0xC9, 0xCD, 0xDA, 0xDB}) EXPECT_EQ(glyph(*load.font, code), glyph(*pc437.font, code)) << c.page;
    EXPECT_NE(glyph(*load.font, c.differing), glyph(*pc437.font, c.differing)) << c.page;
  }
  EXPECT_EQ(vga::CodePageFontPath(852), "");  // Debian has none in that order
}

TEST(PsfFont, GoesIntoPlaneTwoAtThirtyTwoBytesAGlyph) {
  vga::FontLoad load = vga::ParsePsf(Psf1(0, 16, 256), "f");
  ASSERT_TRUE(load.font);
  pc::Vga adapter;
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
