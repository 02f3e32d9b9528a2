#include "pc/type_ahead.h"

namespace pc {

void TypeAhead::Feed(Keyboard& keyboard) {
  while (!keys_.empty() && keyboard.Press(keys_.front())) keys_.pop_front();
}

}  // namespace pc
