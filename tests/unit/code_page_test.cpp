/*
 * Checks the translation between one-byte character codes and Unicode for PC and Windows code
 * pages. Standard finds a page by number, Character turns a code into Unicode, HighCode goes the
 * other way, and GlyphUtf8 gives the text to show. Known characters are tried first, then whole
 * ranges.
 */
#include "text/code_page.h"

#include <gtest/gtest.h>

#include "text/cp437.h"

namespace {

TEST(CodePage, KnownCharactersOfEveryPage) {
  struct Case {
    int page;
    uint8_t code;
    char32_t character;
  } cases[] = {
      {437, 0x82, U'é'},
      {437, 0xE1, U'ß'},
      {850, 0x9B, U'ø'},
      {850, 0xD5, U'ı'},
      {852, 0xA5, U'ą'},
      {852, 0xD8, U'ě'},
      {866, 0x80, U'А'},
      {866, 0xAF, U'п'},
      {866, 0xF1, U'ё'},
      {1250, 0xB9, U'ą'},
      {1250, 0x8A, U'Š'},
      {1251, 0xE0, U'а'},
      {1251, 0xB9, U'№'},
      {1252, 0x80, U'€'},
      {1252, 0xE9, U'é'},
      {1252, 0x81, pc::kNoCharacter},
      {1251, 0x98, pc::kNoCharacter},
  };
  for (const Case& c : cases) {
    const pc::CodePage* page = pc::CodePage::Standard(c.page);
    // Stops the test here, because the page is used through this pointer next.
    ASSERT_NE(page, nullptr) << c.page;
    EXPECT_EQ(page->Character(c.code), c.character) << c.page << " code " << int(c.code);
  }
  // A number without a table gives null.
  EXPECT_EQ(pc::CodePage::Standard(1253), nullptr);
}

TEST(CodePage, PcPagesShowControlCodesAndKeepTheFrameGraphics) {
  for (int number : {437, 850, 852, 866}) {
    const pc::CodePage& page = *pc::CodePage::Standard(number);
    EXPECT_TRUE(page.is_pc_page());
    // Starts at 1, since code 0 is checked apart and shows as a blank.
    for (int code = 1; code < 0x20; ++code)
      EXPECT_EQ(page.Character(static_cast<uint8_t>(code)), pc::kCp437ToUnicode[code]) << number << " " << code;
    EXPECT_EQ(page.GlyphUtf8(0), " ");
    // The single and double frames, the help title's junctions.
    for (int code : {0xB3, 0xB4, 0xBA, 0xBB, 0xBC, 0xBF, 0xC0, 0xC3, 0xC4, 0xC8, 0xC9, 0xCD, 0xD9, 0xDA})
      EXPECT_EQ(page.Character(static_cast<uint8_t>(code)), pc::kCp437ToUnicode[code]) << number << " " << code;
  }
  EXPECT_FALSE(pc::CodePage::Standard(1251)->is_pc_page());
  // A Windows page leaves control codes as they are: 04h stays U+0004 and does not become a card
  // suit.
  EXPECT_EQ(pc::CodePage::Standard(1251)->Character(0x04), U'\x04');
}

TEST(CodePage, EveryDefinedHighCodeIsFoundAgain) {
  for (int number : {437, 850, 852, 866, 1250, 1251, 1252}) {
    const pc::CodePage& page = *pc::CodePage::Standard(number);
    for (int code = 0x80; code < 0x100; ++code) {
      char32_t c = page.Character(static_cast<uint8_t>(code));
      // Codes a page leaves undefined, such as 81h in page 1252, have nothing to look up. For the
      // rest, getting the same code back also shows that no character occurs twice in the upper
      // half.
      if (c != pc::kNoCharacter) {
        EXPECT_EQ(page.HighCode(c), code) << number;
      }
    }
    EXPECT_EQ(page.HighCode(U'A'), -1);  // below 80h every page is ASCII
  }
  // The same glyphs as the hand-made table of code page 437.
  const pc::CodePage& cp437 = *pc::CodePage::Standard(437);
  for (int code = 0; code < 256; ++code) {
    std::string glyph;
    pc::AppendGlyphUtf8(glyph, static_cast<uint8_t>(code));
    EXPECT_EQ(cp437.GlyphUtf8(static_cast<uint8_t>(code)), glyph) << code;
  }
}

}  // namespace
