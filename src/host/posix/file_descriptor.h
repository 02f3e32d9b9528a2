// The hosts' one way to hold and write a POSIX file descriptor: an owning
// descriptor that closes itself, and the write that goes on until every
// byte is out.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace posix {

// Owns a descriptor (or none, -1) and closes it when it goes; moves, never
// copies.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held and holds fd.
  void Reset(int fd = -1);
  // Closes the one held: 0, or close's errno (a write the kernel could not
  // finish shows here). Holds none after, either way.
  int Close();

 private:
  int fd_ = -1;
};

// Writes bytes whole, at offset (pwrite) or at the descriptor's position
// (write), again after each interruption by a signal: 0, or the errno of
// the write that failed. A write that takes nothing fails as EIO. A test's
// injected_error stands for what every write would give. Safe in a signal
// handler: no allocation, errno left as it was.
int WriteAll(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt, int injected_error = 0);

}  // namespace posix
