// A file operation's outcome in the form a test checks it: true when done,
// else false with the reason put in `reason` (which a test may compare).
#pragma once
#include <string>

#include "pc/io_status.h"

namespace quill_test {

inline bool Done(const pc::IoStatus& status, std::string& reason) {
  if (!status) reason = status.reason();
  return status.ok();
}

}  // namespace quill_test
