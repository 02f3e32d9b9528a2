// What an operation on a file came to: done, or failed with the reason in
// a few words for the user's message row.
#pragma once
#include <string>
#include <utility>

namespace posix {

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

  // In the text-file interface's form: true when done; false with the
  // reason given where one is asked for.
  bool Report(std::string* reason) const {
    if (ok()) return true;
    if (reason) *reason = reason_;
    return false;
  }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace posix
