// The 21 bytes of a DOS search record that the host owns: a mark, the
// search's number and the index of the entry found last.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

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

// Searches alive at once; a new one beyond them ends the oldest.
inline constexpr size_t kMaxSearches = 8;

// The searches a host keeps alive for the search records it filled: at most
// kMaxSearches at once, a new one beyond them ending the oldest. Search has
// Count(), the number of its entries.
template <typename Search>
class SearchTable {
 public:
  // Keeps the search under a new number.
  std::pair<uint32_t, Search*> Keep(Search search) {
    while (searches_.size() >= kMaxSearches) searches_.erase(searches_.begin());
    const uint32_t id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    return {id, &(searches_[id] = std::move(search))};
  }
  void Forget(uint32_t id) { searches_.erase(id); }
  // The live search a record names, with the index of its entry found last;
  // null for a record that no live search filled.
  Search* Find(const std::array<uint8_t, 21>& state, uint32_t& id, uint32_t& index) {
    if (!ReadSearchState(state, id, index)) return nullptr;
    auto it = searches_.find(id);
    if (it == searches_.end() || index >= it->second.Count()) return nullptr;
    return &it->second;
  }

 private:
  std::map<uint32_t, Search> searches_;
  uint32_t next_id_ = 1;
};

}  // namespace posix
