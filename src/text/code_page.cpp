/*
 * Builds the tables of the single-byte pages and hands them out as shared objects. Standard makes
 * its seven pages together on the first call, each from 256 characters: the low half set here, the
 * high half from HighCharactersOf. The constructor then derives the UTF-8 glyphs and the reverse
 * map that HighCode searches.
 */
#include "text/code_page.h"

#include <memory>
#include <mutex>

#include "text/cp437.h"

namespace pc {

namespace {

// The PC's screen shows control codes as glyphs, whatever the page; codes
// 80h..FFh are the system converter's.
std::optional<std::array<char32_t, 256>> CharactersFromConverter(int number) {
  std::optional<std::array<char32_t, 128>> high = HighCharactersOf(number);
  if (!high) return std::nullopt;
  std::array<char32_t, 256> characters{};
  const bool pc_page = number < 1000;
  for (int code = 0; code < 0x80; ++code) {
    characters[code] = pc_page && (code < 0x20 || code == 0x7F) ? kCp437ToUnicode[code] : char32_t(code);
  }
  for (int code = 0x80; code < 0x100; ++code) characters[code] = (*high)[code - 0x80];
  return characters;
}

}  // namespace

// Takes one to four bytes by size: U+2592 gives E2 96 92. The value isn't checked, so kNoCharacter
// must be replaced before it gets here.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

CodePage::CodePage(int number, const std::array<char32_t, 256>& characters) : number_(number), characters_(characters) {
  for (int code = 0; code < 256; ++code) {
    char32_t c = code == 0 ? U' ' : characters_[code];
    AppendUtf8(glyphs_[code], c == kNoCharacter ? U'?' : c);
    // Where two codes share a character, emplace keeps the lower one.
    if (code >= 0x80 && c != kNoCharacter) high_codes_.emplace(c, static_cast<uint8_t>(code));
  }
}

int CodePage::HighCode(char32_t c) const {
  auto it = high_codes_.find(c);
  return it == high_codes_.end() ? -1 : it->second;
}

const CodePage* CodePage::Standard(int number) {
  static constexpr int kNumbers[] = {437, 850, 852, 866, 1250, 1251, 1252};
  static std::once_flag once;
  static std::array<std::unique_ptr<CodePage>, std::size(kNumbers)> pages;
  // Runs once even with several threads calling. A page the converter lacks keeps its null slot
  // and isn't tried again.
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kNumbers); ++i) {
      if (auto characters = CharactersFromConverter(kNumbers[i]))
        pages[i] = std::make_unique<CodePage>(kNumbers[i], *characters);
    }
  });
  // The pointer belongs to the static array, so callers must not delete it.
  for (size_t i = 0; i < std::size(kNumbers); ++i)
    if (kNumbers[i] == number) return pages[i].get();
  return nullptr;
}

}  // namespace pc
