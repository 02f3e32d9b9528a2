// Saves of one description file exclude each other, between Quills and any
// other tool that takes the same lock: a save holds an advisory lock
// (flock) on the directory that holds the file from its check that the file
// is still what it read until the new content is in place, so a second save
// finds the first one's work and merges onto it. The directory is a stable
// object that no other user can put something else in the place of, and
// the lock goes with the process however it ends. Another user who can
// read the directory can take the lock too and keep it; a save then waits
// for a while and gives up with a reason instead of hanging.
#pragma once
#include <chrono>

#include "host/posix/file_descriptor.h"
#include "pc/io_status.h"

namespace posix {

class SaveLock {
 public:
  static constexpr std::chrono::milliseconds kPatience{10000};

  SaveLock() = default;
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  ~SaveLock() { Release(); }

  // Takes the lock of `directory` (a descriptor of it; the lock is held on
  // a description of its own), waiting up to `patience` while another
  // process holds it. `name` goes into the reason when it cannot.
  pc::IoStatus Take(int directory, const std::string& name, std::chrono::milliseconds patience = kPatience);
  void Release() { fd_.Close(); }
  bool held() const { return fd_.valid(); }

 private:
  FileDescriptor fd_;
};

}  // namespace posix
