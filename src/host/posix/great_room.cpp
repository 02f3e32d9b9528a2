#include "host/posix/great_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "text/signals_held.h"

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

// Each room's pages are made ready ahead of the program on a thread of its
// own (MADV_POPULATE_WRITE), so that the program's thread does not stop
// for each new page as it fills the room (a 100 MB room is 25 000 faults,
// about 50 ms here). Rooms fill from their start on, most in part only
// (the store's room for a file is half as much again as the file; a file
// whose lines mostly go fills little of it), so the thread keeps no more
// than kLead ahead of the program's own writes: the room never holds more
// than its use and kLead. The program's writes tell by the first page of
// every stride, left to the program: resident once written.
constexpr size_t kStride = 64u << 10;
constexpr size_t kLead = 512u << 10;
// No write reaching a stride in this long: the program has stopped filling
// the room, and the thread leaves the rest to the program.
constexpr auto kPatience = std::chrono::seconds(5);
constexpr auto kBusy = std::chrono::milliseconds(5);
// A room's thread and the room's giving back meet here: a stop wakes the
// thread at once, wherever it waits. Never destroyed: a process may end
// with a thread still waiting on it.
struct Populator {
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;
  bool running = false;
};
Populator* const populators = new Populator[kRooms];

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
  const SignalsHeld held;  // the releasers take none
  try {
    while (releasers.size() + 1 < threads) releasers.emplace_back(release);
  } catch (const std::system_error&) {
    // Fewer threads to be had: those there are do it all.
  }
  release();
  for (std::thread& releaser : releasers) releaser.join();
  munmap(room, bytes);
}

// Whether the room's giving back asked the thread to stop; waits for that
// up to `wait` first.
bool StopAsked(Populator& populator, std::chrono::microseconds wait = {}) {
  std::unique_lock<std::mutex> lock(populator.lock);
  return populator.changed.wait_for(lock, wait, [&] { return populator.stop; });
}

void PopulateAhead(char* room, size_t bytes, Populator& populator) {
  const size_t page = PageSize();
  size_t reached = 0;  // the stride the program writes in, as last seen
  size_t ready = 0;    // the strides before it are made ready, but for their first pages
  std::vector<unsigned char> resident;
  auto wait = std::chrono::microseconds(50);
  auto idle = std::chrono::microseconds(0);
  while (!StopAsked(populator)) {
    for (const size_t end = std::min(bytes, reached + kLead); ready < end; ready += kStride) {
      const size_t from = ready + page, to = std::min(bytes, ready + kStride);
      if (from < to && madvise(room + from, to - from, MADV_POPULATE_WRITE) != 0) {
        ready = bytes;  // the system does not do it: the program's own faults fill the room
        break;
      }
    }
    if (ready >= bytes) break;
    // The last stride whose first page the program wrote.
    resident.resize((ready - reached + page - 1) / page);
    size_t seen = reached;
    if (mincore(room + reached, ready - reached, resident.data()) == 0) {
      for (size_t stride = ready - kStride; stride > reached; stride -= kStride) {
        if ((resident[(stride - reached) / page] & 1) != 0) {
          seen = stride;
          break;
        }
      }
    }
    if (seen > reached) {
      reached = seen;
      wait = std::chrono::microseconds(50);
      idle = std::chrono::microseconds(0);
      continue;
    }
    if (StopAsked(populator, wait)) break;
    idle += wait;
    if (idle >= kPatience) break;
    // A program that writes no more for a while is looked at less often.
    if (idle > kBusy) wait = std::min<std::chrono::microseconds>(wait * 2, std::chrono::milliseconds(20));
  }
  {
    const std::lock_guard<std::mutex> lock(populator.lock);
    populator.running = false;
  }
  populator.changed.notify_all();
}

void StartPopulating(size_t slot, char* room, size_t bytes) {
  Populator& populator = populators[slot];
  {
    const std::lock_guard<std::mutex> lock(populator.lock);
    populator.stop = false;
    populator.running = true;
  }
  const SignalsHeld held;  // the thread takes none
  try {
    // Detached: a process that ends with the room still given ends the
    // thread with it; a room given back first stops it and waits for it.
    std::thread(PopulateAhead, room, bytes, std::ref(populator)).detach();
  } catch (const std::system_error&) {
    const std::lock_guard<std::mutex> lock(populator.lock);
    populator.running = false;  // the program's own faults fill it
  }
}

void StopPopulating(size_t slot) {
  Populator& populator = populators[slot];
  std::unique_lock<std::mutex> lock(populator.lock);
  populator.stop = true;
  populator.changed.notify_all();
  populator.changed.wait(lock, [&] { return !populator.running; });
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
  // Pages of the system's own size: where huge pages are the system's
  // default, making ready a stride's pages would make the whole huge page
  // resident, its first pages among them, which tell the program's writes.
  (void)madvise(room, bytes, MADV_NOHUGEPAGE);
  sizes[slot] = bytes;
  StartPopulating(slot, static_cast<char*>(room), bytes);
  starts[slot].store(room, std::memory_order_release);
  return room;
}

bool FreeGreatRoom(void* room) noexcept {
  if (room == nullptr || (reinterpret_cast<uintptr_t>(room) & (PageSize() - 1)) != 0) return false;
  for (size_t slot = 0; slot < kRooms; ++slot) {
    if (starts[slot].load(std::memory_order_acquire) != room) continue;
    StopPopulating(slot);  // before the slot can be given again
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
