// Writes a new file's bytes on a thread of its own, in the order given,
// while the caller goes on putting the next ones together; the file's
// writeback to the disk starts as it grows, on a second thread, so that the
// writing never waits for it and the flush at its end waits for little.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace posix {

class BackgroundWriter {
 public:
  // fd stays the caller's and open until Finish or the end of the writer.
  // injected_error: a failure of every write, for tests.
  BackgroundWriter(int fd, int injected_error);
  ~BackgroundWriter();  // drops what is not yet written, and waits
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Takes bytes to append (bytes is left empty, with room): 0, or the
  // errno of a write that failed, after which nothing more is written.
  int Write(std::string& bytes);
  // Waits until everything given is written: 0 or the errno of the failure.
  int Finish();

 private:
  void Run();
  // Starts the writeback of what is written, a step at a time.
  void StartWriteback();

  static constexpr size_t kInFlight = 4;  // pieces given and not yet written, at most

  const int fd_;
  const int injected_error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // written, their room to use again
  bool writing_ = false;            // the thread holds a piece
  bool stop_ = false;
  int error_ = 0;
  off_t written_ = 0;  // bytes written, for the writeback
  std::condition_variable grown_;
  std::thread thread_;
  std::thread writeback_;
};

}  // namespace posix
