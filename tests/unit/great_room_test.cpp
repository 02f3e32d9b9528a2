// The room of the display hosts' great allocations.
#include "host/posix/great_room.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Whether the page of `at` is mapped at all.
bool Mapped(const char* at) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char in_core = 0;
  return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) / page * page), 1, &in_core) == 0 ||
         errno != ENOMEM;
}

TEST(GreatRoom, GivenWholeAndGivenBackOnce) {
  constexpr size_t kBytes = posix::kGreatRoomFrom + 12345;
  std::vector<char*> rooms;
  // A few at once; past them none, and an ordinary allocation serves.
  for (void* room = posix::AllocateGreatRoom(kBytes); room != nullptr; room = posix::AllocateGreatRoom(kBytes)) {
    char* bytes = static_cast<char*>(room);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    std::memset(bytes, 'r', kBytes);  // its whole length is there
    rooms.push_back(bytes);
    ASSERT_LE(rooms.size(), 64u);
  }
  EXPECT_GE(rooms.size(), 2u);
  // Only room given is given back, once; other addresses are left alone.
  void* ordinary = std::malloc(64);
  EXPECT_FALSE(posix::FreeGreatRoom(ordinary));
  std::free(ordinary);
  EXPECT_FALSE(posix::FreeGreatRoom(nullptr));
  EXPECT_FALSE(posix::FreeGreatRoom(rooms[0] + (1u << 20)));
  EXPECT_EQ(rooms[1][kBytes - 1], 'r');
  for (char* room : rooms) {
    EXPECT_TRUE(posix::FreeGreatRoom(room));
    EXPECT_FALSE(Mapped(room));
    EXPECT_FALSE(Mapped(room + kBytes - 1));
  }
  EXPECT_FALSE(posix::FreeGreatRoom(rooms[0]));
  // Given back, the room serves again.
  void* again = posix::AllocateGreatRoom(kBytes);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(posix::FreeGreatRoom(again));
  EXPECT_EQ(posix::AllocateGreatRoom(0), nullptr);
}

}  // namespace
