// The bytes of a reading kept for a second pass over them, in pieces of
// memory that go back to the system as soon as the second pass has taken
// them: while a reader hands a file on, what it keeps shrinks as fast as
// what its taker holds grows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace posix {

class KeptBytes {
 public:
  KeptBytes() = default;
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  ~KeptBytes() { Clear(); }

  // Adds bytes after those kept; false (and nothing kept any more) when the
  // memory for them could not be had.
  bool Add(std::string_view bytes);
  // Up to size of the bytes not yet taken into out, in order: how many, 0
  // once all are taken. A piece of memory goes back once all of it is taken.
  size_t Take(char* out, size_t size);
  // Everything kept goes.
  void Clear();

 private:
  struct Piece {
    char* data;
    size_t used;
  };
  std::vector<Piece> pieces_;
  size_t first_ = 0;  // of pieces_, the first not given back
  size_t taken_ = 0;  // of it, the bytes taken
};

}  // namespace posix
