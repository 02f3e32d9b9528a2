/*
 * Pieces pass from the caller through a bounded queue to Run, which writes each with the mutex
 * released and returns its emptied string for Write to hand out again. The first failed write is
 * kept in error_, empties the queue and is what Write and Finish report from then on. Call Finish
 * before destruction when every byte must be written, as the destructor does not drain the queue.
 */
#include "host/posix/background_writer.h"

#include <fcntl.h>
#include <sys/types.h>

#include <optional>
#include <system_error>

#include "host/posix/file_descriptor.h"

namespace posix {

namespace {

// Writeback starts once this much more is written.
constexpr off_t kWritebackStep = 8 << 20;

}  // namespace

// thread_ is declared after the state Run uses, so that state exists before Run starts.
BackgroundWriter::BackgroundWriter(int fd, int injected_error)
    : fd_(fd), injected_error_(injected_error), thread_([this] { Run(); }) {
#if defined(__linux__)
  try {
    writeback_ = std::thread([this] { StartWriteback(); });
  } catch (const std::system_error&) {
    // No second thread to be had: the flush at the end writes it all back.
  }
#endif
}

BackgroundWriter::~BackgroundWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  grown_.notify_all();
  thread_.join();
  if (writeback_.joinable()) writeback_.join();
}

int BackgroundWriter::Write(std::string& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The piece being written has already left the queue, so up to four more can wait behind it.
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
  // An empty queue is not enough: Run takes the last piece off before writing it.
  changed_.wait(lock, [&] { return error_ != 0 || (queue_.empty() && !writing_); });
  return error_;
}

void BackgroundWriter::StartWriteback() {
#if defined(__linux__)
  off_t started = 0;  // the bytes whose writeback began
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // With nothing started, 5 MiB written keeps this waiting; at 9 MiB the range 0 to 9 goes out,
    // and the next waits for 17.
    grown_.wait(lock, [&] { return stop_ || written_ - started >= kWritebackStep; });
    if (stop_) return;
    const off_t written = written_;
    lock.unlock();
    // The disk gets the file as it grows. A failure here shows at the flush.
    (void)sync_file_range(fd_, started, written - started, SYNC_FILE_RANGE_WRITE);
    started = written;
    lock.lock();
  }
#endif
}

void BackgroundWriter::Run() {
  off_t written = 0;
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
    piece.clear();
    lock.lock();
    writing_ = false;
    if (error == 0) {
      written_ = written;
      grown_.notify_all();
    }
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
