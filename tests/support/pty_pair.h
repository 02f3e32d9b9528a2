// A pseudo-terminal pair for tests of the terminal host in the same process:
// the host runs on the slave side; everything it writes is collected from
// the master side by a reader thread, and bytes typed are written there.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quill_test {

class PtyPair {
 public:
  PtyPair(int rows = 25, int columns = 80);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int slave() const { return slave_; }
  int master() const { return master_; }

  // Bytes as the terminal sends them to the program.
  void Type(std::string_view bytes);
  // Sets the window size (the caller sends SIGWINCH where it matters).
  void Resize(int rows, int columns);

  // Waits until nothing more has arrived for quiet, then gives everything
  // collected since the last Take.
  std::string Take(std::chrono::milliseconds quiet = std::chrono::milliseconds(30));
  // Waits until the collected output contains text (or the timeout passes).
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

 private:
  void Read();

  int master_ = -1, slave_ = -1;
  std::mutex mutex_;
  std::string output_;
  std::chrono::steady_clock::time_point last_arrival_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace quill_test
