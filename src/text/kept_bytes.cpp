#include "text/kept_bytes.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace posix {

namespace {

// Pages of their own, never the heap's: the heap keeps what is freed in
// its middle, and a piece given back must leave the process's memory.
constexpr size_t kPieceBytes = size_t{256} << 10;

char* TakePages() {
#ifdef _WIN32
  return static_cast<char*>(VirtualAlloc(nullptr, kPieceBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
  void* pages = mmap(nullptr, kPieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
#endif
}

void GiveBack(char* pages) {
#ifdef _WIN32
  VirtualFree(pages, 0, MEM_RELEASE);
#else
  munmap(pages, kPieceBytes);
#endif
}

}  // namespace

bool KeptBytes::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pieces_.empty() || !pieces_.back().data || pieces_.back().used == kPieceBytes) {
      char* pages = TakePages();
      if (!pages) {
        Clear();
        return false;
      }
      pieces_.push_back({pages, 0});
    }
    Piece& last = pieces_.back();
    const size_t count = std::min(bytes.size(), kPieceBytes - last.used);
    std::memcpy(last.data + last.used, bytes.data(), count);
    last.used += count;
    bytes.remove_prefix(count);
  }
  return true;
}

size_t KeptBytes::Take(char* out, size_t size) {
  size_t given = 0;
  while (given < size && first_ < pieces_.size()) {
    Piece& piece = pieces_[first_];
    const size_t count = std::min(size - given, piece.used - taken_);
    std::memcpy(out + given, piece.data + taken_, count);
    given += count;
    taken_ += count;
    // The last piece may still grow; any other goes once it is taken.
    if (taken_ == piece.used && (first_ + 1 < pieces_.size() || piece.used == kPieceBytes)) {
      GiveBack(piece.data);
      piece = {nullptr, 0};
      ++first_;
      taken_ = 0;
    }
    if (count == 0) break;
  }
  return given;
}

void KeptBytes::Clear() {
  for (size_t i = first_; i < pieces_.size(); ++i) GiveBack(pieces_[i].data);
  std::vector<Piece>().swap(pieces_);
  first_ = taken_ = 0;
}

}  // namespace posix
