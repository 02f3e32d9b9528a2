// The hash a save's change check compares: another program's write to a
// file changes the hash of its bytes.
#pragma once
#include <cstdint>
#include <string_view>

namespace posix {

// A hash of a stream of bytes, the same however the stream comes in pieces.
class ContentHash {
 public:
  void Add(std::string_view bytes);
  uint64_t Value() const;

 private:
  void Mix(uint64_t word);
  uint64_t hash_ = 0x9E3779B97F4A7C15ull;
  uint64_t word_ = 0;     // the bytes of a word not yet mixed in
  unsigned in_word_ = 0;  // how many
  uint64_t length_ = 0;
};

}  // namespace posix
