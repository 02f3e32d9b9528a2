/*
 * Keeps the key queue in the machine's own memory, where the head and tail words are offsets from
 * the BIOS data segment. A push stores at the tail, a pop reads at the head, and that pointer then
 * steps on one word. Reset has to run first, so that both pointers lie inside the buffer.
 */
#include "pc/keyboard.h"

#include "pc/bios_data.h"

namespace pc {

namespace {
constexpr uint32_t kBase = kBiosDataSegment * 16;
}

uint16_t Keyboard::Word(uint16_t offset) const { return memory_[kBase + offset] | (memory_[kBase + offset + 1] << 8); }

void Keyboard::SetWord(uint16_t offset, uint16_t value) {
  memory_[kBase + offset] = value & 0xFF;
  memory_[kBase + offset + 1] = value >> 8;
}

void Keyboard::Reset() {
  SetWord(bda::kKeyboardHead, bda::kKeyboardBuffer);
  SetWord(bda::kKeyboardTail, bda::kKeyboardBuffer);
}

static uint16_t Advance(uint16_t pointer) {
  pointer += 2;
  return pointer >= bda::kKeyboardBufferEnd ? bda::kKeyboardBuffer : pointer;
}

bool Keyboard::Empty() const { return Word(bda::kKeyboardHead) == Word(bda::kKeyboardTail); }

// One slot stays free, because equal head and tail already mean an empty buffer.
bool Keyboard::Full() const { return Advance(Word(bda::kKeyboardTail)) == Word(bda::kKeyboardHead); }

int Keyboard::Count() const {
  int head = Word(bda::kKeyboardHead), tail = Word(bda::kKeyboardTail);
  int size = bda::kKeyboardBufferEnd - bda::kKeyboardBuffer;
  // Adding size keeps the sum positive once the tail has wrapped: head 28 and tail 4 bytes into
  // the 32-byte ring give 8 / 2 = 4 keys.
  return ((tail - head + size) % size) / 2;
}

bool Keyboard::Push(uint16_t code) {
  if (Full()) return false;
  uint16_t tail = Word(bda::kKeyboardTail);
  SetWord(tail, code);
  SetWord(bda::kKeyboardTail, Advance(tail));
  return true;
}

bool Keyboard::Peek(uint16_t& code) const {
  if (Empty()) return false;
  code = Word(Word(bda::kKeyboardHead));
  return true;
}

bool Keyboard::Pop(uint16_t& code) {
  if (!Peek(code)) return false;
  SetWord(bda::kKeyboardHead, Advance(Word(bda::kKeyboardHead)));
  return true;
}

bool Keyboard::Press(uint16_t code) {
  // Tested before the toggle, so a refused Insert leaves its flag alone.
  if (Full()) return false;
  if (code == kInsertKey) ToggleInsert();
  return Push(code);
}

uint8_t Keyboard::ShiftFlags() const { return memory_[kBase + bda::kShiftFlags]; }

void Keyboard::SetShiftFlags(uint8_t flags) { memory_[kBase + bda::kShiftFlags] = flags; }

}  // namespace pc
