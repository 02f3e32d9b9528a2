#include "support/synthetic_font.h"

#include <vector>

namespace quill_test {

// Odd multipliers make code -> byte and line -> byte bijections modulo 256.
uint8_t SyntheticGlyphByte(int code, int line) { return static_cast<uint8_t>(code * 167 + line * 59 + 0x35); }

void WriteSyntheticFont(pc::Machine& machine) {
  std::vector<uint8_t> block(256 * 32);
  for (int code = 0; code < 256; ++code) {
    for (int line = 0; line < 32; ++line) block[code * 32 + line] = SyntheticGlyphByte(code, line);
  }
  machine.LoadFont(block);
}

}  // namespace quill_test
