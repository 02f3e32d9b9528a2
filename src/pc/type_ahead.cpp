/*
 * Queues keys in order until the machine accepts them.
 */
#include "pc/type_ahead.h"

namespace pc {

void TypeAhead::Feed(Machine& machine, const std::function<void()>& refused) {
  while (!keys_.empty()) {
    if (keys_.front() == kRefusedKey) {
      if (refused) refused();
    } else if (!machine.PressKey(keys_.front())) {
      // The refused key stays in front for the next Feed.
      break;
    }
    keys_.pop_front();
  }
}

void TypeAhead::LeaveFirst() {
  constexpr uint16_t kAltX = 0x2D00, kF10 = 0x4400, kEsc = 0x011B, kF2 = 0x3C00;
  for (auto key = keys_.begin(); key != keys_.end(); ++key) {
    if (*key == kEsc || *key == kF2) return;
    if (*key == kAltX || *key == kF10) {
      // Keys before the leaving key are dropped, itself kept: A, B, F10 becomes F10.
      keys_.erase(keys_.begin(), key);
      return;
    }
  }
}

}  // namespace pc
