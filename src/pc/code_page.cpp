/*
 * Builds translation tables between one-byte character codes and Unicode for a fixed set of code
 * pages. On its first call Standard runs every supported number through CharactersFromConverter,
 * and the CodePage constructor turns each result into UTF-8 glyphs and a reverse lookup for the
 * high codes. Later calls only search the finished pages.
 */
#include "pc/code_page.h"

#include <iconv.h>

#include <memory>
#include <mutex>

#include "pc/cp437.h"

namespace pc {

namespace {

// Standard's kNumbers lists the same pages; a number added only there gets no converter and so no
// page.
const char* ConverterName(int number) {
  switch (number) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 852: return "IBM852";
    case 866: return "IBM866";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    default: return nullptr;
  }
}

// Each code 80h..FFh on its own through the C library's converter; a code
// that the page leaves undefined gives no character.
std::optional<std::array<char32_t, 256>> CharactersFromConverter(int number) {
  const char* name = ConverterName(number);
  if (!name) return std::nullopt;
  // Naming the byte order keeps iconv from putting a byte-order mark before the character, so one
  // character is exactly four bytes.
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<char32_t, 256> characters{};
  const bool pc_page = number < 1000;
  for (int code = 0; code < 0x80; ++code) {
    // The PC's screen shows control codes as glyphs, whatever the page.
    characters[code] = pc_page && (code < 0x20 || code == 0x7F) ? kCp437ToUnicode[code] : char32_t(code);
  }
  for (int code = 0x80; code < 0x100; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[8] = {};
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    // Returns the converter to its initial state, so that a failed code cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // A code counts as undefined if it fails or does not yield exactly one character.
    if (done == static_cast<size_t>(-1) || sizeof out - out_left != 4) {
      characters[code] = kNoCharacter;
      continue;
    }
    // Assembled byte by byte, so the host's own byte order does not matter: C7 00 00 00 is U+00C7.
    characters[code] = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  }
  iconv_close(cd);
  return characters;
}

}  // namespace

// Picks the length by the size of the value: U+2588 falls in the three-byte range and becomes E2
// 96 88. The value is not checked, so surrogates and values above 10FFFFh must not be passed.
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

CodePage::CodePage(int number, const std::array<char32_t, 256>& characters)
    : number_(number), characters_(characters) {
  for (int code = 0; code < 256; ++code) {
    // Code 0 is shown as a blank and an undefined code as a question mark, so each code has a
    // visible or blank glyph.
    char32_t c = code == 0 ? U' ' : characters_[code];
    AppendUtf8(glyphs_[code], c == kNoCharacter ? U'?' : c);
    // Undefined codes stay out of the lookup, so a question mark never maps back to one. If two
    // codes share a character, the lower one is kept.
    if (code >= 0x80 && c != kNoCharacter) high_codes_.emplace(c, static_cast<uint8_t>(code));
  }
}

// Gives -1 for ASCII and for the glyphs of control codes too, as only codes from 80h are entered.
int CodePage::HighCode(char32_t c) const {
  auto it = high_codes_.find(c);
  return it == high_codes_.end() ? -1 : it->second;
}

// The pages belong to this function and last until the program ends, so callers keep the pointer
// but never delete it. Null means an unlisted number or a page whose converter could not be
// opened.
const CodePage* CodePage::Standard(int number) {
  static constexpr int kNumbers[] = {437, 850, 852, 866, 1250, 1251, 1252};
  static std::once_flag once;
  static std::array<std::unique_ptr<CodePage>, std::size(kNumbers)> pages;
  // Threads that arrive during the first call wait here until all pages are built.
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kNumbers); ++i) {
      if (auto characters = CharactersFromConverter(kNumbers[i]))
        pages[i] = std::make_unique<CodePage>(kNumbers[i], *characters);
    }
  });
  for (size_t i = 0; i < std::size(kNumbers); ++i)
    if (kNumbers[i] == number) return pages[i].get();
  return nullptr;
}

}  // namespace pc
