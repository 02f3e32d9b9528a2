/*
 * Polls for an exclusive flock on a directory instead of blocking on it, so that a wait can end at
 * a deadline. The descriptor moves into fd_ only once it holds the lock; every failure return
 * closes it.
 */
#include "host/posix/save_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/posix/io_problem.h"

namespace posix {

pc::IoStatus SaveLock::Take(int directory, const std::string& name, std::chrono::milliseconds patience) {
  // A lock still held from an earlier Take would conflict with the new description even within
  // this process, and the wait would run out.
  Release();
  FileDescriptor fd(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return pc::IoStatus::Failure(Problem("cannot lock the directory of " + name, errno));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return pc::IoStatus::Failure(Problem("cannot lock the directory of " + name, errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return pc::IoStatus::Failure("another program holds the lock of " + name);
    }
    // Saves take milliseconds: a short wait first, longer ones after.
    const timespec wait{0, static_cast<long>(pause.count()) * 1000000L};
    nanosleep(&wait, nullptr);
    // Waits run 1, 2, 4 up to 32 ms, then stay at 50.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  fd_ = std::move(fd);
  return {};
}

}  // namespace posix
