// Keys a host has read but the BIOS buffer has no room for yet: they wait
// here, in order, and go in as the program takes keys out.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/keyboard.h"

namespace pc {

class TypeAhead {
 public:
  void Add(uint16_t code) { keys_.push_back(code); }
  void Add(const std::vector<uint16_t>& codes) { keys_.insert(keys_.end(), codes.begin(), codes.end()); }
  bool Empty() const { return keys_.empty(); }
  // Presses waiting keys while the buffer has room.
  void Feed(Keyboard& keyboard);

 private:
  std::deque<uint16_t> keys_;
};

}  // namespace pc
