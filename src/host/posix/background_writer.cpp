#include "host/posix/background_writer.h"

#include <fcntl.h>
#include <sys/types.h>

#include <optional>

#include "host/posix/file_descriptor.h"

namespace posix {

namespace {

// Writeback starts once this much more is written.
constexpr off_t kWritebackStep = 8 << 20;

}  // namespace

BackgroundWriter::BackgroundWriter(int fd, int injected_error)
    : fd_(fd), injected_error_(injected_error), thread_([this] { Run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int BackgroundWriter::Write(std::string& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return error_ != 0 || queue_.size() < kInFlight; });
  if (error_ != 0) return error_;
  const size_t room = bytes.capacity();
  queue_.push_back(std::move(bytes));
  if (!spare_.empty()) {
    bytes = std::move(spare_.back());
    spare_.pop_back();
  } else {
    bytes = std::string();
    bytes.reserve(room);
  }
  lock.unlock();
  changed_.notify_all();
  return 0;
}

int BackgroundWriter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return error_ != 0 || (queue_.empty() && !writing_); });
  return error_;
}

void BackgroundWriter::Run() {
  off_t written = 0, started = 0;  // bytes written, and those whose writeback began
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    const int error = WriteAll(fd_, piece, std::nullopt, injected_error_);
    written += static_cast<off_t>(piece.size());
#if defined(__linux__)
    // The disk gets the file as it grows: the flush at the end waits only
    // for the last of it. A failure here shows at that flush.
    if (error == 0 && written - started >= kWritebackStep) {
      (void)sync_file_range(fd_, started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
#endif
    piece.clear();
    lock.lock();
    writing_ = false;
    if (error != 0) {
      error_ = error;
      queue_.clear();
    } else if (spare_.size() < kInFlight) {
      spare_.push_back(std::move(piece));
    }
    changed_.notify_all();
  }
}

}  // namespace posix
