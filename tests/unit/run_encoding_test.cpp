#include "text/run_encoding.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "host/posix/posix_text_files.h"
#include "support/io_done.h"
#include "support/temp_directory.h"
#include "text/encoded_text_files.h"

namespace {

using quill_test::Done;
using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

pc::TextCoding Coding(int number) { return pc::TextCoding{pc::CodePage::Standard(number)}; }

std::vector<char32_t> Characters(std::string_view utf8) {
  std::vector<char32_t> out;
  pc::CollectNonAscii(utf8, out);
  return out;
}

// The codes the window's arrow takes for its glyphs.
constexpr pc::CodeRange kArrowCodes{0xCF, 0xD4};

std::string Hex(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

TEST(RunEncoding, TheArrowsCodesHoldNoCharacterOfTheText) {
  struct Case {
    const char* name;
    std::optional<int> setting;
    const char* file;       // descript.ion's bytes
    const char* disk_name;  // one more name in the directory, UTF-8
    const char* letters;    // UTF-8: every character above ASCII of the file and the names
    int coding;             // the file's encoding; 0: UTF-8
    int display;            // the page the display is built on
    bool plain;             // the standard page itself, untouched
    const char* d_caron;    // what a typed ď is in the file, or nothing
  } cases[] = {
      {"852 with all six", 852,
       "dabel.txt \xD4\xA0"
       "belsk\x82 \xD2\xD1\xD0\r\n\"x y\" \xCF \xD3 Dr\xD5\r\n",
       "", "ďáéĎĐđ¤ËŇ", 852, 852, false, "\xD4"},
      {"852 with \xC4\x8F alone", 852,
       "dabel.txt \xD4\xA0"
       "belsk\x82\r\n",
       "", "ďáé", 852, 852, false, "\xD4"},
      {"852 with none of them", 852, "zlu.txt \xA7lu\x9Cou\x9Fk\xEC \xA5\x88\r\n", "", "žluťoučkýął", 852, 852, true,
       "\xD4"},
      {"852, a name on disk with \xC4\x8E", 852, "a.txt plain\r\n",
       "\xC4\x8E\xC3\xA1"
       "bel.txt",
       "Ďá", 852, 852, false, "\xD4"},
      {"1250 shown in 852", 1250,
       "dabel.txt \xEF\xE1"
       "belsk\xE9 \xCF\xD0\xF0 \xA4\xCB\r\n",
       "", "ďáéĎĐđ¤Ë", 1250, 852, false, "\xEF"},
      {"850 with \xC2\xA4 and \xC3\x8B", 850, "a.txt \xCF \xD3 \x82\r\n", "", "¤Ëé", 850, 850, false, ""},
      {"UTF-8 shown in 852", std::nullopt,
       "dabel.txt \xC4\x8F\xC3\xA1"
       "belsk\xC3\xA9 \xC4\x90\r\n",
       "", "ďáéĐ", 0, 852, false, "\xC4\x8F"},
      {"UTF-8 in a page built for the run", std::nullopt, "a.txt \xC4\x8F \xC3\x8B \xD0\xBF\xD1\x80 \xCE\xBB\r\n", "",
       "ďËпрλ", 0, 852, false, "\xC4\x8F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    WriteBytes("descript.ion", c.file);
    if (*c.disk_name) WriteBytes(c.disk_name, "");
    const pc::TextCoding coding = c.coding ? Coding(c.coding) : pc::TextCoding{};
    const std::optional<pc::TextCoding> setting =
        c.setting ? std::optional<pc::TextCoding>(Coding(*c.setting)) : std::nullopt;

    posix::PosixTextFiles disk;
    // Where nothing takes codes (the terminal) the standard page stays.
    const posix::RunEncoding free_run = posix::ChooseRunEncoding(setting, disk);
    posix::RunEncoding run = posix::ChooseRunEncoding(setting, disk, ".", kArrowCodes);
    const pc::TextEncoding& encoding = *run.encoding;
    ASSERT_TRUE(encoding.file() == coding);
    EXPECT_EQ(encoding.display().number(), c.display);
    EXPECT_EQ(&encoding.display() == pc::CodePage::Standard(c.display), c.plain);
    if (c.setting) {
      EXPECT_EQ(&free_run.encoding->display(), pc::CodePage::Standard(c.display));
    }

    const std::vector<char32_t> letters = Characters(c.letters);
    const std::unordered_set<char32_t> used(letters.begin(), letters.end());
    for (int code = kArrowCodes.first; code <= kArrowCodes.last; ++code)
      EXPECT_FALSE(used.count(encoding.display().Character(static_cast<uint8_t>(code)))) << code;
    for (char32_t letter : letters) {
      const int code = encoding.display().HighCode(letter);
      EXPECT_GE(code, 0x80) << Hex(letter);
      EXPECT_FALSE(kArrowCodes.contains(code)) << Hex(letter);
    }
    // The frame's line graphics and the cut mark stay where the program draws them.
    const pc::CodePage& base = *pc::CodePage::Standard(c.display);
    for (int code = 0; code < 0x100; ++code) {
      if (code < 0x80 || code == 0xAF || (code >= 0xB0 && code <= 0xDF && !kArrowCodes.contains(code))) {
        EXPECT_EQ(encoding.display().Character(static_cast<uint8_t>(code)), base.Character(static_cast<uint8_t>(code)))
            << code;
      }
    }

    // The file reads in its own encoding and is written back byte for byte;
    // an edited line takes the file's bytes for what was typed.
    posix::EncodedTextFiles files(disk, *run.encoding, run.chosen, run.plain);
    std::string reason;
    auto read = [&] {
      std::vector<std::string> lines;
      EXPECT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
      while (!files.AtEnd()) lines.push_back(files.ReadLine());
      (void)files.CloseAll();
      return lines;
    };
    const std::vector<std::string> lines = read();
    for (const std::string& line : lines)
      for (char ch : line) EXPECT_FALSE(kArrowCodes.contains(static_cast<unsigned char>(ch))) << line;
    auto write = [&](const std::vector<std::string>& text) {
      EXPECT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
      for (const std::string& line : text)
        EXPECT_TRUE(Done(files.WriteLine(line, "\r\n", pc::kNewLine), reason)) << reason;
      EXPECT_TRUE(Done(files.CloseAll(), reason)) << reason;
      return ReadBytes("descript.ion");
    };
    EXPECT_EQ(write(lines), c.file);
    if (!*c.d_caron) continue;
    const int typed = encoding.TypedCode(U'ď');
    ASSERT_GE(typed, 0x80);
    std::vector<std::string> edited = read();
    edited.front() += static_cast<char>(typed);
    std::string want = c.file;
    want.insert(want.find("\r\n"), c.d_caron);
    EXPECT_EQ(write(edited), want);
  }
}

TEST(KeepCodesFree, TradesWithTheLeastMissedCodesAndKeepsEveryCharacter) {
  const pc::CodePage* page852 = pc::CodePage::Standard(852);
  std::shared_ptr<const pc::CodePage> plain(std::shared_ptr<void>(), page852);
  const std::vector<char32_t> text = Characters("ďĐ");
  std::shared_ptr<const pc::CodePage> kept = pc::KeepCodesFree(plain, text, kArrowCodes);
  ASSERT_NE(kept, plain);
  // Every character of the page is still somewhere on it: any of them can be typed.
  for (int code = 0x80; code < 0x100; ++code)
    EXPECT_GE(kept->HighCode(page852->Character(static_cast<uint8_t>(code))), 0x80) << code;
  // What comes to the arrow's codes is a lone accent, which the text does not use.
  for (char32_t c : text) {
    const int code = page852->HighCode(c);
    const char32_t now = kept->Character(static_cast<uint8_t>(code));
    EXPECT_TRUE(now == 0xAD || now == 0xB4 || now == 0xA8 || now == 0xB8 || (now >= 0x2B0 && now <= 0x2FF)) << Hex(now);
  }
  // Codes outside the trade keep their characters.
  int moved = 0;
  for (int code = 0x80; code < 0x100; ++code)
    moved += kept->Character(static_cast<uint8_t>(code)) != page852->Character(static_cast<uint8_t>(code));
  EXPECT_EQ(moved, 2 * static_cast<int>(text.size()));
}

TEST(KeepCodesFree, ATextThatFillsThePageKeepsIt) {
  const pc::CodePage* page852 = pc::CodePage::Standard(852);
  std::shared_ptr<const pc::CodePage> plain(std::shared_ptr<void>(), page852);
  std::vector<char32_t> every;
  for (int code = 0x80; code < 0x100; ++code) every.push_back(page852->Character(static_cast<uint8_t>(code)));
  EXPECT_EQ(pc::KeepCodesFree(plain, every, kArrowCodes), plain);
  EXPECT_EQ(pc::KeepCodesFree(plain, Characters("ď"), pc::CodeRange{}), plain);
}

}  // namespace
