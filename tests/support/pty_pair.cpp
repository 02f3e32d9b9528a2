/*
 * Collects what a program writes to a pseudo-terminal while the test types into it. A background
 * thread reads the master side into a buffer that Take empties and WaitFor only searches. The
 * mutex guards that buffer and the time of the last arrival, which Take uses to judge quiet.
 */
#include "support/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quill_test {

PtyPair::PtyPair(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  last_arrival_ = std::chrono::steady_clock::now();
  reader_ = std::thread([this] { Read(); });
}

PtyPair::~PtyPair() {
  stop_ = true;
  // The reader polls the master descriptor, so it has to end before either descriptor is closed.
  reader_.join();
  close(slave_);
  close(master_);
}

void PtyPair::Read() {
  char buffer[65536];
  while (!stop_) {
    pollfd fd{master_, POLLIN, 0};
    // The 10 ms limit lets the loop see stop_ even when no output comes.
    if (poll(&fd, 1, 10) <= 0) continue;
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(buffer, static_cast<size_t>(n));
    last_arrival_ = std::chrono::steady_clock::now();
  }
}

void PtyPair::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may accept only part of the bytes, so the loop sends the remainder.
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write to the pseudo-terminal failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyPair::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::string PtyPair::Take(std::chrono::milliseconds quiet) {
  // Bytes written before the call may still be on their way to the reader.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting from the later time gives pending bytes a full quiet period: with quiet 30, a call
    // at 100 ms and a last arrival at 40, it returns no earlier than 130.
    if (std::chrono::steady_clock::now() - std::max(last_arrival_, start) >= quiet) {
      std::string out;
      out.swap(output_);
      return out;
    }
  }
}

bool PtyPair::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (output_.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace quill_test
