// The BIOS keyboard: the 16-word ring buffer of key codes in the BIOS data
// area (15 usable entries, as on a PC) and the shift-flag byte.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

// The Insert key's BIOS code.
inline constexpr uint16_t kInsertKey = 0x5200;

class Keyboard {
 public:
  explicit Keyboard(std::vector<uint8_t>& memory) : memory_(memory) {}

  void Reset();
  // A key: scan code in the high byte, character code in the low byte
  // (0 for an extended key). False when the buffer is full.
  bool Push(uint16_t code);
  // A character key (scan code 0) or an extended key (character 0).
  bool PushChar(uint8_t character) { return Push(character); }
  bool PushExtended(uint8_t scan) { return Push(static_cast<uint16_t>(scan) << 8); }
  bool Empty() const;
  bool Full() const;
  int Count() const;
  // The next key without removing it; false when none is waiting.
  bool Peek(uint16_t& code) const;
  bool Pop(uint16_t& code);

  uint8_t ShiftFlags() const;
  void SetShiftFlags(uint8_t flags);
  // The Insert key flips bit 7, as the BIOS does.
  void ToggleInsert() { SetShiftFlags(ShiftFlags() ^ 0x80); }
  // A key pressed: its toggles change as the BIOS changes them, and its code
  // goes into the buffer. False, and nothing changed, when the buffer is full.
  bool Press(uint16_t code);

 private:
  uint16_t Word(uint16_t offset) const;
  void SetWord(uint16_t offset, uint16_t value);
  std::vector<uint8_t>& memory_;
};

}  // namespace pc
