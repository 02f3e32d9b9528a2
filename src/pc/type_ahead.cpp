#include "pc/type_ahead.h"

namespace pc {

void TypeAhead::Feed(Keyboard& keyboard, const std::function<void()>& refused) {
  while (!keys_.empty()) {
    if (keys_.front() == kRefusedKey) {
      if (refused) refused();
    } else if (!keyboard.Press(keys_.front())) {
      break;
    }
    keys_.pop_front();
  }
}

}  // namespace pc
