/*
 * Checks how text passes between the bytes of a file, in UTF-8 or a single-byte code page, and the
 * codes of the PC page it is shown in. Decode goes from file to display and Encode goes back, each
 * with '?' for a character the target lacks; typed characters and file names use the same pairing
 * of page and coding. DisplayPageFor chooses the page from the file's coding and its non-ASCII
 * characters, and the round-trip test feeds its result into an encoding.
 */
#include "text/text_encoding.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The empty owner gives the pointer no control block, so releasing the last copy deletes nothing.
// The page returned by Standard must therefore outlive each handle made here.
std::shared_ptr<const pc::CodePage> Page(int number) {
  return std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(number));
}

pc::TextCoding Coding(int number) { return pc::TextCoding{pc::CodePage::Standard(number)}; }
// A coding built without a page stands for UTF-8 in these cases.
const pc::TextCoding kUtf8{};

std::vector<char32_t> Characters(std::string_view utf8) {
  std::vector<char32_t> out;
  pc::CollectNonAscii(utf8, out);
  return out;
}

TEST(TextEncoding, HighBytesAreUtf8) {
  struct Case {
    const char* bytes;
    bool utf8;
  } cases[] = {
      {"plain ASCII", true},
      {"\xD0\xBF\xD1\x80\xD0\xB8", true},  // при
      {"\xEF\xBB\xBF"
       "BOM",
       true},
      {"\xE6\xB1\x89\xE8\xAF\xAD", true},  // 汉语
      {"\xAF\xA5\xE0\xE1", false},         // 866
      {"\xC0\xAF", false},                 // overlong
      {"cut \xD0", false},                 // ends inside a character
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xBD\xE2\xD1\xB9", false},         // GBK
  };
  for (const Case& c : cases) EXPECT_EQ(pc::HighBytesAreUtf8(c.bytes), c.utf8) << c.bytes;
}

// A byte above 127 is seen wherever it stands, in texts longer than the
// steps that pass over ASCII several bytes at a time.
TEST(TextEncoding, HighBytesAreFoundAtEveryPosition) {
  // Size 0 skips the inner loop and shows that an empty text counts as both ASCII and valid UTF-8.
  for (size_t size = 0; size <= 72; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_TRUE(pc::IsAscii(ascii));
    EXPECT_TRUE(pc::HighBytesAreUtf8(ascii));
    for (size_t at = 0; at < size; ++at) {
      std::string lone = ascii;
      // In UTF-8 this byte opens a three-byte sequence, and here an 'a' or the end of the text
      // follows, so the check fails at each position.
      lone[at] = '\xE9';  // a character of 1252, no UTF-8
      EXPECT_FALSE(pc::IsAscii(lone)) << "size " << size << " at " << at;
      EXPECT_FALSE(pc::HighBytesAreUtf8(lone)) << "size " << size << " at " << at;
      std::string utf8 = ascii;
      // One byte gives way to two, so the text grows to size + 1. C3 A9 carries 3 * 64 + 41 = 233,
      // the same character as the lone E9 above.
      utf8.replace(at, 1, "\xC3\xA9");  // é
      EXPECT_FALSE(pc::IsAscii(utf8));
      EXPECT_TRUE(pc::HighBytesAreUtf8(utf8)) << "size " << size << " at " << at;
      std::string cut = ascii.substr(0, at) + "\xC3";  // ends inside a character
      EXPECT_FALSE(pc::HighBytesAreUtf8(cut)) << "at " << at;
    }
  }
}

// The shown text holds codes of the display page. A character that fails to convert becomes one
// '?' however many bytes it had: the three bytes E6 B1 89 between 'a' and 'b' give "a?b".
TEST(TextEncoding, DecodesIntoTheDisplayPageWithPlaceholders) {
  struct Case {
    const char* name;
    int display;
    pc::TextCoding from;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"866 in 866: as read", 866, Coding(866), "\xAF\xAE\xA4 \x04tail", "\xAF\xAE\xA4 \x04tail"},
      {"1251 in 866", 866, Coding(1251), "\xEF\xEE\xE4", "\xAF\xAE\xA4"},
      {"1251 quotes lack in 866", 866, Coding(1251), "\x93x\x94", "?x?"},
      {"1252 in 850", 850, Coding(1252),
       "Librer\xED"
       "a \xF8",
       "Librer\xA1"
       "a \x9B"},
      {"the euro sign lacks in 850", 850, Coding(1252), "5 \x80", "5 ?"},
      {"1250 in 852", 852, Coding(1250), "\xB9\x9A", "\xA5\xE7"},
      {"UTF-8 in 866", 866, kUtf8, "\xD0\xBF\xD1\x80", "\xAF\xE0"},
      {"UTF-8 CJK", 437, kUtf8,
       "a\xE6\xB1\x89"
       "b",
       "a?b"},
      {"invalid UTF-8 byte", 437, kUtf8,
       "a\xFF"
       "b",
       "a?b"},
      {"UTF-8 cut at the end", 437, kUtf8, "a\xD0", "a?"},
      {"UTF-8 cut after a character the page shows", 437, kUtf8, "\xC2\xBB\xC2", "\xAF?"},
      {"a glyph of a control code is no control", 437, kUtf8, "\xE2\x99\xA6", "?"},  // ♦ is not ^D
  };
  for (const Case& c : cases) {
    pc::TextEncoding encoding(Page(c.display), c.from);
    pc::DecodedText decoded = encoding.Decode(c.bytes, c.from);
    EXPECT_EQ(decoded.text, c.shown) << c.name;
    // There is one start for each shown code and one more for the end, so "\xD0\xBF\xD1\x80",
    // shown as two codes, has three starts and the last is 4. Checking the size first also keeps
    // back() from being called on an empty list.
    ASSERT_EQ(decoded.starts.size(), decoded.text.size() + 1) << c.name;
    EXPECT_EQ(decoded.starts.back(), c.bytes.size()) << c.name;
  }
}

// The input is in codes of the display page, not of the file: AF in page 866 is U+043F, which
// becomes EF in 1251 and D0 BF in UTF-8.
TEST(TextEncoding, EncodesEveryCharacterTheFileHolds) {
  struct Case {
    const char* name;
    int display;
    pc::TextCoding to;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"866 to 1251", 866, Coding(1251), "\xAF\xAE\xA4", "\xEF\xEE\xE4"},
      {"866 to UTF-8", 866, kUtf8, "\xAF\xE0", "\xD0\xBF\xD1\x80"},
      {"437 to 437", 437, Coding(437), "\x01\x82\xC9", "\x01\x82\xC9"},
      {"line graphic lacks in 1251", 866, Coding(1251), "\xCE", "?"},
      {"850 to 1252", 850, Coding(1252), "\xA1\x9B\xD5", "\xED\xF8?"},  // 1252 has no dotless i
      {"ASCII and controls as they are", 852, Coding(1250), "a\x04\t\"", "a\x04\t\""},
  };
  for (const Case& c : cases) {
    pc::TextEncoding encoding(Page(c.display), c.to);
    EXPECT_EQ(encoding.Encode(c.text, c.to), c.bytes) << c.name;
  }
}

// The result is the code in the display page, even when the file stores another byte: a typed
// U+043F gives AF for a 1251 file that will hold EF. It is -1 as soon as either the page or the
// file lacks the character.
TEST(TextEncoding, TypedCharacterNeedsTheDisplayPageAndTheFile) {
  struct Case {
    const char* name;
    int display;
    pc::TextCoding file;
    char32_t typed;
    int code;
  } cases[] = {
      {"ASCII", 866, Coding(1251), U'q', 'q'},
      {"Cyrillic into 866", 866, Coding(866), U'п', 0xAF},
      {"Cyrillic into 1251", 866, Coding(1251), U'п', 0xAF},
      {"Cyrillic into UTF-8", 866, kUtf8, U'Ж', 0x86},
      {"a line graphic 1251 lacks", 866, Coding(1251), U'╬', -1},
      {"a line graphic into UTF-8", 866, kUtf8, U'╬', 0xCE},
      {"not in the display page", 866, kUtf8, U'€', -1},
      {"not in the display page either", 850, Coding(1252), U'“', -1},
      {"CJK", 437, kUtf8, U'汉', -1},
      {"a control glyph into its own page", 437, Coding(437), U'☺', 0x01},
      {"a control glyph into UTF-8", 437, kUtf8, U'☺', -1},
      {"a control", 437, Coding(437), U'\x04', -1},
  };
  for (const Case& c : cases) {
    pc::TextEncoding encoding(Page(c.display), c.file);
    EXPECT_EQ(encoding.TypedCode(c.typed), c.code) << c.name;
  }
}

// The single-byte cases pass no characters, so the coding alone decides their page. For UTF-8 the
// characters decide, and pure ASCII ends at 437.
TEST(TextEncoding, DisplayPageForAFile) {
  struct Case {
    const char* name;
    pc::TextCoding file;
    const char* text;  // UTF-8: the characters of the descriptions and names
    int page;
  } cases[] = {
      {"437", Coding(437), "", 437},
      {"850", Coding(850), "", 850},
      {"1250", Coding(1250), "", 852},
      {"1251", Coding(1251), "", 866},
      {"1252", Coding(1252), "", 850},
      {"UTF-8 ASCII", kUtf8, "plain", 437},
      {"UTF-8 German", kUtf8,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       437},
      {"UTF-8 Danish", kUtf8, "\xC3\xB8 \xC3\x98", 850},          // ø Ø
      {"UTF-8 Polish", kUtf8, "\xC4\x85\xC5\x82", 852},           // ą ł
      {"UTF-8 Russian", kUtf8, "\xD0\xBF\xD1\x80\xD0\xB8", 866},  // при
  };
  for (const Case& c : cases) EXPECT_EQ(pc::DisplayPageFor(c.file, Characters(c.text))->number(), c.page) << c.name;
}

TEST(TextEncoding, APageBuiltForTheRunHoldsTheTextAndKeepsTheFrame) {
  // Russian, Greek and Polish together: no PC page holds them all.
  const std::string text = "\xD0\xBF\xD1\x80 \xCE\xBB\xCE\xBE \xC4\x85\xC5\x82 \xC3\xA9 \xE6\xB1\x89";
  std::shared_ptr<const pc::CodePage> built = pc::DisplayPageFor(kUtf8, Characters(text));
  // A built page carries the number of a standard one, which serves here as the reference for the
  // codes that must not change.
  const pc::CodePage& base = *pc::CodePage::Standard(built->number());
  for (char32_t c : Characters(text)) {
    if (c == U'汉') {
      EXPECT_EQ(built->HighCode(c), -1);  // takes two cells: never a code of the page
    } else {
      EXPECT_GE(built->HighCode(c), 0x80) << static_cast<uint32_t>(c);
    }
  }
  // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    // Fixed are ASCII with the control glyphs, AF and the range B0 to DF. That leaves 80 to AE and
    // E0 to FF, 47 + 32 = 79 codes, free to take other characters.
    if (code < 0x80 || code == 0xAF || (code >= 0xB0 && code <= 0xDF)) {
      EXPECT_EQ(built->Character(static_cast<uint8_t>(code)), base.Character(static_cast<uint8_t>(code))) << code;
    }
  }
  // Going to the page and back must return the same bytes, except that the wide character, which
  // has no code, comes back as '?'.
  pc::TextEncoding encoding(built, kUtf8);
  EXPECT_EQ(encoding.Encode(encoding.Decode(text, kUtf8).text, kUtf8),
            "\xD0\xBF\xD1\x80 \xCE\xBB\xCE\xBE \xC4\x85\xC5\x82 \xC3\xA9 ?");
}

// Page 866 has a Cyrillic letter at AF, as the decoding cases show, so its mark falls back to 10h.
TEST(TextEncoding, CutMarkIsGuillemetWhereThePageHasIt) {
  EXPECT_EQ(pc::TextEncoding(Page(437), Coding(437)).CutMark(), 0xAF);
  EXPECT_EQ(pc::TextEncoding(Page(852), Coding(852)).CutMark(), 0xAF);
  EXPECT_EQ(pc::TextEncoding(Page(866), Coding(866)).CutMark(), 0x10);
}

// The file's coding is 1251, yet names are read and written as UTF-8: the first letter is D1 84 on
// disk and E4 in page 866. The coding must not leak into names.
TEST(TextEncoding, NamesAreUtf8OnDisk) {
  pc::TextEncoding encoding(Page(866), Coding(1251));
  EXPECT_EQ(encoding.NameToDisplay("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"), "\xE4\xA0\xA9\xAB.txt");
  EXPECT_EQ(encoding.NameToUtf8("\xE4\xA0\xA9\xAB.txt"), "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt");
}

// UTF-8 into a code page: a character the page lacks, or one cut at the
// end, is a placeholder.
TEST(TextEncoding, Utf8IntoACodePage) {
  const pc::TextEncoding encoding(Page(437), Coding(437));
  const std::pair<std::string, std::string> cases[] = {
      {"a\xC3\xA9", "a\x82"}, {"\xE6\xB1\x89", "?"}, {"\xC2\xBB\xC2", "\xAF?"}};
  for (const auto& [utf8, bytes] : cases) EXPECT_EQ(encoding.FromUtf8(utf8, Coding(437)), bytes) << utf8;
}

}  // namespace
