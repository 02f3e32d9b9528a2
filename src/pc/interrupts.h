// The software interrupts of the PC that the program calls, by vector.
#pragma once
#include <cstdint>

namespace pc {

inline constexpr uint8_t kVideoBios = 0x10;
inline constexpr uint8_t kSystemServices = 0x15;  // also TopView's check
inline constexpr uint8_t kKeyboardBios = 0x16;
inline constexpr uint8_t kDos = 0x21;
inline constexpr uint8_t kMultiplex = 0x2F;
inline constexpr uint8_t kMouse = 0x33;

// The first byte of a handler's code, as the program looks at it: a far jump
// (to the handler proper), or a bare IRET (a handler that does nothing).
inline constexpr uint8_t kFarJumpOpcode = 0xEA;
inline constexpr uint8_t kIretOpcode = 0xCF;

}  // namespace pc
