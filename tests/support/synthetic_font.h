// A font in which every glyph differs from every other on each scan line, and
// every scan line of a glyph differs from the others, so that a byte copied
// from the wrong slot or line shows.
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace quill_test {

uint8_t SyntheticGlyphByte(int code, int line);
// Writes all 256 glyph slots (32 bytes each) of the first block of plane 2.
void WriteSyntheticFont(pc::Machine& machine);

}  // namespace quill_test
