// What an operation on a file came to: done, or failed with the reason in
// a few words for the user's message row (at most kLongestReason bytes
// reach the program, pc/host_call.h).
#pragma once
#include <string>
#include <utility>

namespace pc {

class [[nodiscard]] IoStatus {
 public:
  IoStatus() = default;  // done
  static IoStatus Failure(std::string reason) {
    IoStatus status;
    status.failed_ = true;
    status.reason_ = std::move(reason);
    return status;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace pc
