// The terminal's character set: glyphs in the locale's encoding or as the
// alternate set's line graphics, and the bytes that come in turned into
// characters, with 8-bit Meta told apart from them.
#include "host/terminal/terminal_charset.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <string>
#include <vector>

namespace terminal {
namespace {

// Sets LC_CTYPE for one scope.
class Locale {
 public:
  explicit Locale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~Locale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// The terminal's bytes one by one, then key (a curses KEY_ code, 0 for none).
std::deque<TerminalInput> Decode(const std::string& bytes, int key = 0) {
  std::deque<int> input(bytes.begin(), bytes.end());
  for (int& b : input) b &= 0xFF;
  if (key) input.push_back(key);
  std::deque<TerminalInput> out;
  ReadByte more = [&input](int) -> std::optional<int> {
    if (input.empty()) return std::nullopt;
    int next = input.front();
    input.pop_front();
    return next;
  };
  while (!input.empty()) {
    int first = input.front();
    input.pop_front();
    if (first > 0xFF) {
      out.push_back(TerminalInput{true, first});
      continue;
    }
    DecodeTerminalBytes(first, more, out);
  }
  return out;
}

TerminalInput Char(int c) { return TerminalInput{false, c}; }
const TerminalInput kEscape = Char(27);

TEST(TerminalInputBytes, Utf8CharactersAndEightBitMeta) {
  Locale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  struct Case {
    const char* name;
    std::string bytes;
    int key;
    std::vector<TerminalInput> expect;
  } cases[] = {
      {"ASCII", "a", 0, {Char('a')}},
      {"o grave, whole", "\xc3\xb2", 0, {Char(0xF2)}},
      {"a line graphic", "\xe2\x95\x90", 0, {Char(0x2550)}},
      {"Meta-x as 0xF8", "\xf8", 0, {kEscape, Char('x')}},
      {"Meta-X as 0xD8", "\xd8", 0, {kEscape, Char('X')}},
      {"Meta-r as 0xF2, alone", "\xf2", 0, {kEscape, Char('r')}},
      {"a lead byte cut off by a letter", "\xc3z", 0, {kEscape, Char('C'), Char('z')}},
      {"a lead byte cut off by a key", "\xc3", KEY_UP, {kEscape, Char('C'), TerminalInput{true, KEY_UP}}},
      {"Meta with a digit is no key", "\xb1", 0, {}},
      {"a lone continuation byte is no key", "\x80z", 0, {Char('z')}},
      {"two Meta letters", "\xf8\xf2", 0, {kEscape, Char('x'), kEscape, Char('r')}},
  };
  for (const Case& c : cases) {
    std::deque<TerminalInput> got = Decode(c.bytes, c.key);
    EXPECT_EQ(std::vector<TerminalInput>(got.begin(), got.end()), c.expect) << c.name;
  }
}

// The C locale stands for no setting at all, usually on a UTF-8 terminal: a
// whole UTF-8 character is what was typed, any other high byte 8-bit Meta.
TEST(TerminalInputBytes, AnAsciiLocaleTakesUtf8CharactersAndOtherHighBytesAsMeta) {
  Locale ascii("C");
  ASSERT_TRUE(ascii.ok());
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TerminalInput> expect;
  } cases[] = {
      {"Meta-x as 0xF8", "\xf8q", {kEscape, Char('x'), Char('q')}},
      {"an Arabic alef, not Alt-X", "\xd8\xa7", {Char(0x627)}},
      {"e acute", "\xc3\xa9", {Char(0xE9)}},
      {"Meta-X as 0xD8, alone", "\xd8", {kEscape, Char('X')}},
      {"Meta-R as 0xD2, then a letter",
       "\xd2"
       "a",
       {kEscape, Char('R'), Char('a')}},
  };
  for (const Case& c : cases) {
    std::deque<TerminalInput> got = Decode(c.bytes);
    EXPECT_EQ(std::vector<TerminalInput>(got.begin(), got.end()), c.expect) << c.name;
  }
}

const std::string kAcsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
const std::string kSmacs = "\x1b(0", kRmacs = "\x1b(B";

TEST(TerminalGlyphs, WhatTheLocaleLacksGoesOutAsALineGraphicOrAQuestionMark) {
  Locale ascii("C");
  ASSERT_TRUE(ascii.ok());
  TerminalCharset charset(false, kAcsc, kSmacs, kRmacs);
  struct Case {
    char32_t c;
    std::string expect;
  } cases[] = {
      {U'A', "A"},
      {U'─', kSmacs + "q" + kRmacs},
      {U'═', kSmacs + "q" + kRmacs},  // double lines as single ones
      {U'╔', kSmacs + "l" + kRmacs},
      {U'╝', kSmacs + "j" + kRmacs},
      {U'┼', kSmacs + "n" + kRmacs},
      {U'▒', kSmacs + "a" + kRmacs},
      {U'↑', "?"},  // this acsc has no arrows
      {U'é', "?"},  // nor has ASCII
      {U'☺', "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(charset.Glyph(c.c), c.expect) << static_cast<uint32_t>(c.c);

  // Without an alternate set, the lines are question marks too.
  EXPECT_EQ(TerminalCharset(false, kAcsc, "", "").Glyph(U'═'), "?");
  // A UTF-8 terminal gets every character as it is.
  EXPECT_EQ(TerminalCharset(true, kAcsc, kSmacs, kRmacs).Glyph(U'═'), "\xe2\x95\x90");
  EXPECT_EQ(TerminalCharset(true, kAcsc, kSmacs, kRmacs).Glyph(U'é'), "\xc3\xa9");
}

TEST(TerminalGlyphs, NeighbouringLineGraphicsShareOneSwitch) {
  Locale ascii("C");
  ASSERT_TRUE(ascii.ok());
  TerminalCharset charset(false, kAcsc, kSmacs, kRmacs);
  std::string out = "A";
  for (char32_t c : {U'╔', U'═', U'═', U'╗'}) charset.Append(out, charset.Glyph(c));
  charset.Append(out, "B");
  charset.Append(out, charset.Glyph(U'║'));
  EXPECT_EQ(out, "A" + kSmacs + "lqqk" + kRmacs + "B" + kSmacs + "x" + kRmacs);
}

}  // namespace
}  // namespace terminal
