#include "host/posix/great_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace posix {

namespace {

// The rooms given and not yet given back, a few at once at most (a store
// and the store of a reading again); past them an ordinary allocation
// serves. Every delete of the process asks here: an address that does not
// start a page is none of them, and the others are found without a lock.
constexpr size_t kRooms = 8;
std::atomic<void*> starts[kRooms];
size_t sizes[kRooms];
std::mutex rooms_lock;  // for giving and giving back

// The threads that give a room's pages back (past this many the system's
// own locks keep them waiting), each taking the next piece of it in turn:
// the part of a room never written goes back at once.
constexpr size_t kReleasers = 4;
constexpr size_t kPiece = 8u << 20;

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Gives the room's pages back, pieces of it on threads at once, and unmaps it.
void Release(void* room, size_t bytes) {
  char* const start = static_cast<char*>(room);
  std::atomic<size_t> next{0};
  auto release = [&] {
    for (size_t piece = next++; piece * kPiece < bytes; piece = next++) {
      (void)madvise(start + piece * kPiece, std::min(kPiece, bytes - piece * kPiece), MADV_DONTNEED);
    }
  };
  const size_t threads = std::min<size_t>({kReleasers, std::max(1u, std::thread::hardware_concurrency()),
                                           (bytes + kPiece - 1) / kPiece});
  std::vector<std::thread> releasers;
  try {
    while (releasers.size() + 1 < threads) releasers.emplace_back(release);
  } catch (const std::system_error&) {
    // Fewer threads to be had: those there are do it all.
  }
  release();
  for (std::thread& releaser : releasers) releaser.join();
  munmap(room, bytes);
}

}  // namespace

void* AllocateGreatRoom(size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  const std::lock_guard<std::mutex> lock(rooms_lock);
  size_t slot = 0;
  while (slot < kRooms && starts[slot].load(std::memory_order_relaxed) != nullptr) ++slot;
  if (slot == kRooms) return nullptr;
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return nullptr;
  sizes[slot] = bytes;
  starts[slot].store(room, std::memory_order_release);
  return room;
}

bool FreeGreatRoom(void* room) noexcept {
  if (room == nullptr || (reinterpret_cast<uintptr_t>(room) & (PageSize() - 1)) != 0) return false;
  for (size_t slot = 0; slot < kRooms; ++slot) {
    if (starts[slot].load(std::memory_order_acquire) != room) continue;
    size_t bytes = 0;
    {
      const std::lock_guard<std::mutex> lock(rooms_lock);
      bytes = sizes[slot];
      starts[slot].store(nullptr, std::memory_order_release);
    }
    Release(room, bytes);
    return true;
  }
  return false;
}

}  // namespace posix
