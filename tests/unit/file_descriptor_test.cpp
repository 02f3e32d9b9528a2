/*
 * Checks the descriptor owner and the write helper against real pipes, files and /dev/null. Each
 * ownership test keeps the raw number aside and asks the kernel whether it is still open, because
 * the owner forgets the number once it lets go. The write tests compare the bytes that arrived and
 * the error code returned. The last one writes from a second thread while the main thread both
 * drains the pipe and sends the signals.
 */
#include "host/posix/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/temp_directory.h"

namespace {

using posix::FileDescriptor;
using posix::WriteAll;
using quill_test::TempDirectory;

// F_GETFD fails on a number that is not open. A number taken again by a later open would count as
// open, so callers ask before opening anything else.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string ReadFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string data;
  char buffer[4096];
  // Ends at end of file and on an error alike, so a file that cannot be opened reads as an empty
  // string.
  for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(n));
  return data;
}

TEST(FileDescriptor, ClosesWhenItGoesAndHandsOverOnAMove) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int raw = pipe_fds[0];
  {
    FileDescriptor read_end(pipe_fds[0]);
    FileDescriptor write_end(pipe_fds[1]);
    FileDescriptor moved(std::move(read_end));
    EXPECT_FALSE(read_end.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(IsOpen(raw));
    write_end = std::move(moved);  // closes the write end, holds the read end
    EXPECT_FALSE(IsOpen(pipe_fds[1]));
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(FileDescriptor, ReleaseKeepsItOpenAndCloseSaysHowItWent) {
  FileDescriptor fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const int raw = fd.Release();
  EXPECT_FALSE(fd);
  EXPECT_TRUE(IsOpen(raw));
  fd.Reset(raw);
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_FALSE(fd);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(fd.Close(), 0) << "nothing held, nothing to close";
  FileDescriptor stale;
  // Nothing was opened since the close, so the number is still free and the kernel refuses it.
  stale.Reset(raw);  // already closed: close says so
  EXPECT_EQ(stale.Close(), EBADF);
}

TEST(WriteAll, WritesAtTheOffsetOrAtThePosition) {
  TempDirectory dir;
  const std::string path = (dir.path() / "file").string();
  FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  EXPECT_EQ(WriteAll(fd.get(), "hello world"), 0);
  // Offset 6 is the 'w'. The first write left the position at 11, where the "!" then lands.
  EXPECT_EQ(WriteAll(fd.get(), "W", 6), 0);
  EXPECT_EQ(WriteAll(fd.get(), "!"), 0) << "pwrite leaves the position";
  EXPECT_EQ(WriteAll(fd.get(), ""), 0);
  EXPECT_EQ(ReadFile(path), "hello World!");
}

TEST(WriteAll, GivesTheErrorAndKeepsErrno) {
  FileDescriptor read_only(open("/dev/null", O_RDONLY | O_CLOEXEC));
  errno = 1234;
  EXPECT_EQ(WriteAll(read_only.get(), "x"), EBADF);
  EXPECT_EQ(errno, 1234);
  FileDescriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(WriteAll(null.get(), "x", std::nullopt, ENOSPC), ENOSPC) << "the injected error stands for the write's";
  EXPECT_EQ(WriteAll(null.get(), "x", 0, EIO), EIO);
}

// An empty handler is needed: a signal set to be ignored would not interrupt the write.
void Ignore(int) {}

// A writer blocked on a full pipe, interrupted again and again by a signal
// whose handler does not restart the call: every byte still arrives.
TEST(WriteAll, ASignalInTheMiddleCutsNothingOff) {
  struct sigaction action {
  }, old{};
  action.sa_handler = Ignore;  // no SA_RESTART: the write returns early
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  FileDescriptor read_end(pipe_fds[0]);
  // 1,048,576 bytes, sixteen times the usual Linux pipe of 65,536, so the writer has to block.
  const std::string bytes(1 << 20, 'q');
  int result = -1;
  FileDescriptor write_end(pipe_fds[1]);
  std::thread writer([&] {
    result = WriteAll(write_end.get(), bytes);
    // Closing here gives the reader its end of file; without it the last read would wait for ever.
    write_end.Close();
  });
  const pthread_t writer_thread = writer.native_handle();

  const int capacity = fcntl(read_end.get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  size_t received = 0;
  char buffer[4096];
  for (bool open = true; open;) {
    // While the pipe is full the writer waits in write, having written part
    // of its bytes or none: a signal then makes write return early, with a
    // short count or with EINTR.
    int waiting = 0;
    // Gives up after 1000 tries of 100 microseconds, so a pipe that does not fill cannot hang the
    // test.
    for (int tries = 0; tries < 1000 && waiting < capacity && received < bytes.size(); ++tries) {
      ioctl(read_end.get(), FIONREAD, &waiting);
      if (waiting < capacity) usleep(100);
    }
    for (int k = 0; k < 3 && waiting >= capacity; ++k) {
      pthread_kill(writer_thread, SIGUSR1);
      usleep(500);
    }
    for (ssize_t taken = 0; taken < capacity;) {
      const ssize_t n = read(read_end.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ADD_FAILURE() << "read: " << errno;
      if (n <= 0) {
        open = false;
        break;
      }
      taken += n;
      received += static_cast<size_t>(n);
    }
  }
  writer.join();
  // Put back only after the join, since the default action of SIGUSR1 ends the process.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received, bytes.size());
}

}  // namespace
