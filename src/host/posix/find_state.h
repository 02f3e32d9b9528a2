// The 21 bytes of a DOS search record that the host owns: a mark, the
// search's number and the index of the entry found last.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace posix {

inline std::array<uint8_t, 21> SearchState(uint32_t id, uint32_t index) {
  std::array<uint8_t, 21> state{};
  state[0] = 'Q';
  state[1] = 'S';
  for (size_t i = 0; i < 4; ++i) {
    state[2 + i] = static_cast<uint8_t>(id >> (8 * i));
    state[6 + i] = static_cast<uint8_t>(index >> (8 * i));
  }
  return state;
}

// False for a record that no search of this host filled.
inline bool ReadSearchState(const std::array<uint8_t, 21>& state, uint32_t& id, uint32_t& index) {
  if (state[0] != 'Q' || state[1] != 'S') return false;
  id = index = 0;
  for (size_t i = 0; i < 4; ++i) {
    id |= static_cast<uint32_t>(state[2 + i]) << (8 * i);
    index |= static_cast<uint32_t>(state[6 + i]) << (8 * i);
  }
  return true;
}

}  // namespace posix
