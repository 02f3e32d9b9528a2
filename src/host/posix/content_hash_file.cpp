// The hash of a POSIX file's bytes; ContentHash itself is every host's.
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "text/content_hash.h"

namespace posix {

int HashFile(int fd, off_t from, uint64_t& value, uint64_t* length) {
  constexpr size_t kPiece = 64 * 1024;
  ContentHash hash;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = pread(fd, piece.get(), kPiece, from + static_cast<off_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    hash.Add(std::string_view(piece.get(), static_cast<size_t>(got)));
    total += static_cast<uint64_t>(got);
  }
  value = hash.Value();
  if (length) *length = total;
  return 0;
}

}  // namespace posix
