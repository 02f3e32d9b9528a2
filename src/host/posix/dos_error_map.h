// DOS error codes (and device errors) for the errno values of POSIX calls.
#pragma once
#include "pc/file_system.h"

namespace posix {

// Critical-error codes that DOS hands to INT 24h.
namespace critical {
inline constexpr int kWriteProtect = 0x00;
inline constexpr int kGeneralFailure = 0x0C;
}  // namespace critical

pc::DosResult ResultFromErrno(int error);

}  // namespace posix
