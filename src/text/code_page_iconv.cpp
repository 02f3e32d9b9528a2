/*
 * Fills the high half of a page by sending each code through iconv into UTF-32.
 */
#include <iconv.h>

#include "text/code_page.h"

namespace pc {

namespace {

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

}  // namespace

// Each code on its own through the C library's converter.
std::optional<std::array<char32_t, 128>> HighCharactersOf(int number) {
  const char* name = ConverterName(number);
  if (!name) return std::nullopt;
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<char32_t, 128> characters{};
  for (int code = 0x80; code < 0x100; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[8] = {};
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    // Puts the converter back in its initial state, so a code that failed can't affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // Only exactly four bytes, one UTF-32 character, count as a result; a failed or empty
    // conversion leaves the code undefined and the loop goes on.
    if (done == static_cast<size_t>(-1) || sizeof out - out_left != 4) {
      characters[code - 0x80] = kNoCharacter;
      continue;
    }
    // Joined low byte first, as UTF-32LE orders them, whatever the host's order: C7 00 00 00
    // becomes U+00C7.
    characters[code - 0x80] =
        char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  }
  iconv_close(cd);
  return characters;
}

}  // namespace pc
