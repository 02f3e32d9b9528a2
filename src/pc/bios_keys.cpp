/*
 * Turns named keys, control characters and Alt letters into BIOS key words. ControlKey and
 * AltLetter build theirs from LetterScanCode, and ControlKey takes the keys that have names from
 * BiosKey, so both routes give the same word.
 */
#include "pc/bios_keys.h"

namespace pc {

namespace {

// Up, scan code 72, becomes 4800h.
uint16_t Extended(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

}  // namespace

uint16_t BiosKey(PcKey key) {
  switch (key) {
    case PcKey::kUp: return Extended(72);
    case PcKey::kDown: return Extended(80);
    case PcKey::kLeft: return Extended(75);
    case PcKey::kRight: return Extended(77);
    case PcKey::kHome: return Extended(71);
    case PcKey::kEnd: return Extended(79);
    case PcKey::kInsert: return Extended(82);
    case PcKey::kDelete: return Extended(83);
    case PcKey::kF1:
    case PcKey::kF2:
    case PcKey::kF3:
    case PcKey::kF4:
    case PcKey::kF5:
    case PcKey::kF6:
    case PcKey::kF7:
    case PcKey::kF8:
    case PcKey::kF9:
    // Relies on kF1 to kF10 standing consecutively in PcKey: F1 gives scan code 59, F10 gives 68.
    case PcKey::kF10: return Extended(static_cast<uint8_t>(59 + static_cast<int>(key) - static_cast<int>(PcKey::kF1)));
    case PcKey::kEnter: return 0x1C0D;
    case PcKey::kBackspace: return 0x0E08;
    case PcKey::kTab: return 0x0F09;
    case PcKey::kEscape: return 0x011B;
    case PcKey::kCtrlEnd: return Extended(117);
  }
  return 0;
}

uint8_t LetterScanCode(int letter) {
  // Indexed by alphabet position, but the values follow the keyboard's rows and so are not in
  // sequence.
  static constexpr uint8_t kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  if (letter < 'a' || letter > 'z') return 0;
  return kScan[letter - 'a'];
}

uint16_t ControlKey(int c) {
  // Codes 8, 9 and 13 are also Ctrl-H, Ctrl-I and Ctrl-M, so they are picked out before the letter
  // range below. Backspace thus gives 0E08h and not 2308h.
  switch (c) {
    case 8:
    case 127: return BiosKey(PcKey::kBackspace);
    case 9: return BiosKey(PcKey::kTab);
    case 13: return BiosKey(PcKey::kEnter);
    case 28: return 0x2B1C;
    case 29: return 0x1B1D;
    case 30: return 0x071E;
    case 31: return 0x0C1F;
    default: break;
  }
  // Ctrl-C, character 3, takes the scan code of C and becomes 2E03h.
  if (c >= 1 && c <= 26) return static_cast<uint16_t>((LetterScanCode('a' + c - 1) << 8) | c);
  return 0;  // NUL (Ctrl-@, a break): no key
}

// For a non-letter the scan code is 0, which makes the whole word 0. Alt-Q is 1000h.
uint16_t AltLetter(int letter) { return Extended(LetterScanCode(letter)); }

}  // namespace pc
