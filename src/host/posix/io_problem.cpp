/*
 * Turns an errno into the short reason a user reads: common codes have fixed wording here, the
 * rest take the C++ library's text, and Problem puts what failed in front.
 */
#include "host/posix/io_problem.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include "pc/host_call.h"

namespace posix {

std::string ErrorWords(int error) {
  switch (error) {
    case EACCES: return "permission denied";
    case EPERM: return "not permitted";
    case EROFS: return "the file system is read-only";
    case EIO: return "input/output error";
    case ENOENT: return "no such file";
    case ETXTBSY:
    case EBUSY: return "busy";
    case EXDEV: return "on another file system";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "name too long";
    default: break;
  }
  std::string text = std::generic_category().message(error);
  // Lowered because it follows a colon; the unsigned char cast keeps tolower defined for bytes
  // above 127.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Problem(const std::string& what, int error) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  std::string text = what + ": " + ErrorWords(error);
  // Too long a text loses the error's words altogether, and `what` alone is cut to the limit.
  return text.size() <= pc::kLongestReason ? text : what.substr(0, pc::kLongestReason);
}

}  // namespace posix
