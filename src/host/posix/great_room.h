// Room for the process's few great allocations (a whole file's lines),
// mapped on their own, and given back on several threads at once: the
// system frees tens of thousands of pages faster so than one thread would.
#pragma once
#include <cstddef>

namespace posix {

// Allocations from this size on are great ones.
inline constexpr size_t kGreatRoomFrom = 32u << 20;

// Room for `bytes` (page-aligned, shared with nothing else), or nullptr
// where none is to be had this way: an ordinary allocation serves then.
void* AllocateGreatRoom(size_t bytes) noexcept;
// Gives room back: true where `room` is such room, false (nothing done)
// for any other address.
bool FreeGreatRoom(void* room) noexcept;

}  // namespace posix
