// The PC keyboard's keys as the BIOS gives them to the program: scan code in
// the high byte, character in the low byte (NUL for a key without one). One
// table for every host, whatever its keys arrive as.
#pragma once
#include <cstdint>

namespace pc {

enum class PcKey {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kEnter,
  kBackspace,
  kTab,
  kEscape,
  kCtrlEnd,
};

uint16_t BiosKey(PcKey key);

// The scan code of the key that carries letter (either case), 0 for others.
uint8_t LetterScanCode(int letter);

// A control character (Ctrl with a letter, Backspace, Tab, Enter, Ctrl with
// \ ] ^ _) as the BIOS gives it; 0 for one that is no key (NUL).
uint16_t ControlKey(int character);

// Alt with a letter (either case): NUL and the letter's scan code; 0 for
// anything else.
uint16_t AltLetter(int letter);

}  // namespace pc
