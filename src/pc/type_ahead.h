// Keys a host has read but the BIOS buffer has no room for yet: they wait
// here, in order, and go in as the program takes keys out.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "pc/machine.h"

namespace pc {

// Stands among the keys for a typed character that cannot be stored: it
// rings the tone of a full field, in its turn, and is never pressed.
inline constexpr uint16_t kRefusedKey = 0xFFFF;
inline constexpr int kRefusedToneHertz = 900;
inline constexpr double kRefusedToneSeconds = 0.1 / 18.2;

class TypeAhead {
 public:
  void Add(uint16_t code) { keys_.push_back(code); }
  void Add(const std::vector<uint16_t>& codes) { keys_.insert(keys_.end(), codes.begin(), codes.end()); }
  bool Empty() const { return keys_.empty(); }
  // Presses waiting keys while the machine's buffer has room; refused for
  // each refused key on the way.
  void Feed(Machine& machine, const std::function<void()>& refused = {});
  // A key that leaves without saving (Alt-X, F10) makes every key waiting
  // here before it moot: they are dropped, so that a long queue (a flood of
  // input, keys faster than the program takes them) cannot hold it up;
  // unless a key that saves and leaves (Esc, F2) comes first, which then
  // acts on the keys before it as typed. The BIOS buffer keeps its keys.
  void LeaveFirst();

 private:
  std::deque<uint16_t> keys_;
};

}  // namespace pc
