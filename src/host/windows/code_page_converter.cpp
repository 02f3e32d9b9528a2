// The code pages' characters from Windows' own converter.
#include <windows.h>

#include "text/code_page.h"

namespace pc {

// Each byte is converted alone, so one that does not give exactly one UTF-16 unit, such as a
// double-byte page's lead byte, puts kNoCharacter in its own slot only. Byte 0x80 fills slot 0.
std::optional<std::array<char32_t, 128>> HighCharactersOf(int number) {
  if (!IsValidCodePage(static_cast<UINT>(number))) return std::nullopt;
  std::array<char32_t, 128> characters{};
  for (int code = 0x80; code < 0x100; ++code) {
    const char in = static_cast<char>(code);
    wchar_t out[2] = {};
    const int got = MultiByteToWideChar(static_cast<UINT>(number), MB_ERR_INVALID_CHARS, &in, 1, out, 2);
    characters[code - 0x80] = got == 1 ? char32_t(out[0]) : kNoCharacter;
  }
  return characters;
}

}  // namespace pc
