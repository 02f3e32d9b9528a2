// Offsets of the BIOS data area (segment 40h) and fixed segments of the PC.
#pragma once
#include <cstdint>

namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kColorTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr uint16_t kFontWindowSegment = 0xA000;

namespace bda {
inline constexpr uint16_t kShiftFlags = 0x17;      // byte; bit 7 Insert toggle
inline constexpr uint16_t kKeyboardHead = 0x1A;    // word, offset in segment 40h
inline constexpr uint16_t kKeyboardTail = 0x1C;    // word
inline constexpr uint16_t kKeyboardBuffer = 0x1E;  // 16 words
inline constexpr uint16_t kKeyboardBufferEnd = 0x3E;
inline constexpr uint16_t kVideoMode = 0x49;        // byte
inline constexpr uint16_t kColumns = 0x4A;          // word
inline constexpr uint16_t kPageSize = 0x4C;         // word
inline constexpr uint16_t kPageStart = 0x4E;        // word
inline constexpr uint16_t kCursorPositions = 0x50;  // 8 words: low byte column, high byte row (0-based)
inline constexpr uint16_t kCursorShape = 0x60;      // word: low byte end line, high byte start line
inline constexpr uint16_t kActivePage = 0x62;       // byte
inline constexpr uint16_t kCrtPort = 0x63;          // word: 3D4h colour, 3B4h mono
inline constexpr uint16_t kRowsMinusOne = 0x84;     // byte
inline constexpr uint16_t kCharHeight = 0x85;       // word
}  // namespace bda

}  // namespace pc
