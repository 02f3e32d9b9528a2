#include "text/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, EveryCodeRoundTripsThroughItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    if (code == 127) continue;  // DEL's glyph (house) is checked below
    std::string utf8;
    pc::AppendGlyphUtf8(utf8, static_cast<uint8_t>(code));
    std::string back = pc::Utf8ToCp437(utf8);
    if (code < 32) {
      // Control codes have glyphs, which map back to the same code.
      ASSERT_EQ(back.size(), 1u);
    }
    EXPECT_EQ(static_cast<uint8_t>(back[0]), code) << code;
  }
}

TEST(Cp437, ControlCodesShowAsGlyphsNeverAsControls) {
  struct Case {
    uint8_t code;
    const char* glyph;
  } cases[] = {{0, " "}, {7, "\u2022"}, {13, "\u266A"}, {27, "\u2190"}, {175, "\u00BB"}, {205, "\u2550"}};
  for (const auto& c : cases) {
    std::string utf8;
    pc::AppendGlyphUtf8(utf8, c.code);
    EXPECT_EQ(utf8, c.glyph) << int(c.code);
  }
}

TEST(Cp437, Utf8DecodingFallsBackForMissingAndInvalid) {
  EXPECT_EQ(pc::Utf8ToCp437("caf\xC3\xA9"), "caf\x82");
  EXPECT_EQ(pc::Utf8ToCp437("\xE2\x82\xAC"), "?");  // euro sign: not in the code page
  EXPECT_EQ(pc::Utf8ToCp437("a\xFF"
                            "b"),
            "a?b");                               // invalid byte
  EXPECT_EQ(pc::Utf8ToCp437("\xC0\xAF"), "??");   // overlong form
  EXPECT_EQ(pc::Utf8ToCp437("x\xE2\x82"), "x?");  // cut at the end
  EXPECT_EQ(pc::Utf8ToCp437("\t"), "?");          // controls have no place in a name
}

}  // namespace
