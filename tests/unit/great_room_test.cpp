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

// How many pages of [from, to) are resident.
size_t Resident(const char* from, const char* to) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((static_cast<size_t>(to - from) + page - 1) / page);
  if (mincore(const_cast<char*>(from), static_cast<size_t>(to - from), in_core.data()) != 0) return 0;
  size_t resident = 0;
  for (unsigned char in : in_core) resident += in & 1;
  return resident;
}

// The room's pages are made ready a little ahead of the program's writes,
// and no further: a room written in part holds no more than its use and
// half a megabyte.
TEST(GreatRoom, MadeReadyJustAheadOfItsWrites) {
  constexpr size_t kMB = 1u << 20;
  constexpr size_t kBytes = posix::kGreatRoomFrom * 2;
  char* room = static_cast<char*>(posix::AllocateGreatRoom(kBytes));
  ASSERT_NE(room, nullptr);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kWritten = 4 * kMB;
  for (size_t at = 0; at < kWritten; at += page) room[at] = 'w';
  // Just past the writes: made ready by the room's own thread.
  const char* near_from = room + kWritten + 64 * 1024 + page;
  const char* near_to = room + kWritten + 128 * 1024;
  const size_t near_pages = static_cast<size_t>(near_to - near_from) / page;
  for (int wait = 0; wait < 10000 && Resident(near_from, near_to) < near_pages; ++wait) usleep(1000);
  EXPECT_EQ(Resident(near_from, near_to), near_pages);
  usleep(50 * 1000);
  EXPECT_EQ(Resident(room + kWritten + 2 * kMB, room + kBytes), 0u);
  // Made ready, not written: the bytes are the program's.
  EXPECT_EQ(near_from[0], 0);
  EXPECT_EQ(room[kWritten - page], 'w');
  EXPECT_TRUE(posix::FreeGreatRoom(room));  // stops the thread first
  EXPECT_FALSE(Mapped(room));
}

}  // namespace
