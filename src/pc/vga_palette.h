// The 16 colours of the VGA's default text palette.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

// PC colour 0..15 as 0xRRGGBB.
extern const std::array<uint32_t, 16> kVgaPalette;

}  // namespace pc
