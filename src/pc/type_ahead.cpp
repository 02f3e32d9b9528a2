#include "pc/type_ahead.h"

#include "pc/cp437.h"

namespace pc {

uint16_t TypedKey(const TextEncoding* encoding, char32_t c) {
  if (encoding) {
    int code = encoding->TypedCode(c);
    return code > 0 ? static_cast<uint16_t>(code) : kRefusedKey;
  }
  int code = UnicodeToCp437(c);
  return code > 0 ? static_cast<uint16_t>(code) : 0;
}

void TypeAhead::Feed(Machine& machine, const std::function<void()>& refused) {
  while (!keys_.empty()) {
    if (keys_.front() == kRefusedKey) {
      if (refused) refused();
    } else if (!machine.PressKey(keys_.front())) {
      break;
    }
    keys_.pop_front();
  }
}

}  // namespace pc
