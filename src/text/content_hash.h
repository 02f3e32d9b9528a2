// A fast 64-bit hash of a stream of bytes, to tell one file's content from
// another's without keeping a copy of it.
#pragma once
#include <sys/types.h>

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

// The hash of an open file's bytes from `from` to its end, read a piece at
// a time (pread: the file's position stays) so that a big file costs no copy
// of it; the count of bytes in `length`. 0 or an errno.
int HashFile(int fd, off_t from, uint64_t& value, uint64_t* length = nullptr);

}  // namespace posix
