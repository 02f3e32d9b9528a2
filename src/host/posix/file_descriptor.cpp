/*
 * Closes a held descriptor and writes a byte range whole, with failures handed back as errno
 * values.
 */
#include "host/posix/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace posix {

void FileDescriptor::Reset(int fd) {
  Close();
  fd_ = fd;
}

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_);
  // Given up even when close fails: the number may already be in use by another open, which a
  // second close would hit.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view bytes, std::optional<off_t> offset, int injected_error) {
  const int saved_errno = errno;
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t wrote = -1;
    error = injected_error;
    if (error == 0) {
      const char* from = bytes.data() + done;
      const size_t left = bytes.size() - done;
      wrote = offset ? pwrite(fd, from, left, *offset + static_cast<off_t>(done)) : write(fd, from, left);
      if (wrote < 0) error = errno;
      if (wrote == 0) error = EIO;
    }
    // An injected EINTR ends the loop, since retrying would meet it again forever.
    if (error == EINTR && injected_error == 0) continue;
    if (error != 0) break;
    done += static_cast<size_t>(wrote);
  }
  errno = saved_errno;
  return error;
}

}  // namespace posix
