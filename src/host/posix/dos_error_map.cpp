#include "host/posix/dos_error_map.h"

#include <cerrno>

namespace posix {

pc::DosResult ResultFromErrno(int error) {
  namespace e = pc::dos_error;
  switch (error) {
    case 0: return {};
    case ENOENT: return {e::kFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {e::kPathNotFound};
    case EMFILE:
    case ENFILE: return {e::kTooManyOpenFiles};
    case ENOSPC:
    case EDQUOT: return {e::kDiskFull};
    case ENOMEM: return {e::kInsufficientMemory};
    case EBADF: return {e::kInvalidHandle};
    // A read-only mount is DOS's write-protected disk, and an I/O error its
    // general failure: both are device errors that go through INT 24h.
    case EROFS: return {e::kWriteProtect, critical::kWriteProtect};
    case EIO: return {e::kAccessDenied, critical::kGeneralFailure};
    default: return {e::kAccessDenied};  // EACCES, EPERM, EISDIR, EBUSY, ...
  }
}

}  // namespace posix
