#include "host/posix/posix_text_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <system_error>

#include "host/posix/dos_name_lookup.h"
#include "host/posix/text_file_lines.h"

namespace posix {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kReadBlock = 1024 * 1024;
constexpr int kMaxLinkHops = 40;
constexpr size_t kMaxBaseInTemporaryName = 200;

// What went wrong, in words for the user; a full disk says so plainly.
std::string Problem(const std::string& what, int error) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  return what + ": " + std::generic_category().message(error);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a name stands for: a symbolic link (and a chain of them) is
// followed, relative to the link's own directory, so the link stays a link.
int ResolveTarget(const std::string& name, std::string& target) {
  std::string current = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      target = current;  // a new file, or the missing end of a dangling link
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = current;
      return 0;
    }
    std::string link(PATH_MAX, '\0');
    ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<size_t>(length));
    current = link[0] == '/' ? link : DirectoryOf(current) + link;
  }
  return ELOOP;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// Why a file that is not a regular file cannot be used.
std::string KindProblem(std::string_view name, const struct stat& st) {
  return std::string(name) + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file");
}

}  // namespace

PosixTextFiles::~PosixTextFiles() { DiscardWrite(); }

// --- Reading -----------------------------------------------------------------

void PosixTextFiles::ReleaseRead() {
  if (read_fd_ >= 0) close(read_fd_);
  read_fd_ = -1;
  length_ = 0;
  std::string().swap(block_);
  std::string().swap(end_mark_and_after_);
  start_ = filled_ = 0;
  at_file_end_ = text_ended_ = false;
  last_line_end_ = {};
  read_error_.clear();
}

bool PosixTextFiles::OpenRead(std::string_view name, std::string* reason) {
  ReleaseRead();
  const std::string path = ResolveDosName(name);
  auto fail = [&](std::string text) {
    if (reason) *reason = std::move(text);
    return false;
  };
  // O_NONBLOCK: a FIFO under the name must not stall the program.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(Problem("cannot read " + path, errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return fail(Problem("cannot read " + path, error));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail(KindProblem(path, st));
  }
  read_fd_ = fd;
  name_read_ = path;
  length_ = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  block_.resize(static_cast<size_t>(std::min<uint64_t>(length_ + 1, kReadBlock)));
  // A file that cannot be read at all says so here.
  if (!Fill() && !read_error_.empty()) {
    std::string error = read_error_;
    ReleaseRead();
    return fail(error);
  }
  return true;
}

bool PosixTextFiles::Fill() {
  if (read_fd_ < 0 || at_file_end_) return false;
  if (start_ > 0) {
    filled_ -= start_;
    std::memmove(block_.data(), block_.data() + start_, filled_);
    start_ = 0;
  }
  if (filled_ == block_.size()) block_.resize(block_.size() * 2);  // a line longer than the block
  for (;;) {
    ssize_t got = read(read_fd_, block_.data() + filled_, block_.size() - filled_);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      filled_ += static_cast<size_t>(got);
      return true;
    }
    if (got < 0) read_error_ = Problem("cannot read " + name_read_, errno);
    at_file_end_ = true;
    return false;
  }
}

void PosixTextFiles::EndText() {
  text_ended_ = true;
  end_mark_and_after_.assign(block_, start_, filled_ - start_);
  start_ = filled_;
  while (Fill()) {
    end_mark_and_after_.append(block_, 0, filled_);
    start_ = filled_;
  }
}

uint64_t PosixTextFiles::Length() { return length_; }

bool PosixTextFiles::AtEnd() {
  if (text_ended_) return true;
  while (start_ == filled_) {
    if (!Fill()) return true;
  }
  if (block_[start_] == kEndMark) {
    EndText();
    return true;
  }
  return false;
}

std::string PosixTextFiles::ReadLine() {
  last_line_end_ = {};
  if (AtEnd()) return {};
  size_t scanned = start_;
  for (;;) {
    const size_t end = LineBreakAt(std::string_view(block_).substr(0, filled_), scanned);
    // A CR at the block's end may be the first half of a CR LF.
    const bool complete = at_file_end_ || (end < filled_ && (block_[end] != '\r' || end + 1 < filled_));
    if (!complete) {
      const size_t offset = end - start_;
      Fill();
      scanned = start_ + offset;
      continue;
    }
    std::string line(block_, start_, std::min(end, filled_) - start_);
    start_ = std::min(end, filled_);
    if (start_ < filled_ && block_[start_] != kEndMark) {
      if (block_[start_] == '\r' && start_ + 1 < filled_ && block_[start_ + 1] == '\n') {
        last_line_end_ = "\r\n";
        start_ += 2;
      } else {
        last_line_end_ = block_[start_] == '\r' ? "\r" : "\n";
        ++start_;
      }
    }
    return line;
  }
}

std::string PosixTextFiles::EndMarkAndAfter() {
  while (!text_ended_ && !AtEnd()) ReadLine();
  return end_mark_and_after_;
}

bool PosixTextFiles::ReadFailed(std::string* reason) {
  if (read_error_.empty()) return false;
  if (reason) *reason = read_error_;
  return true;
}

// --- Writing -----------------------------------------------------------------

void PosixTextFiles::DiscardWrite() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  fd_ = -1;
  temporary_.clear();
  buffer_.clear();
  write_error_.clear();
}

bool PosixTextFiles::FailWrite(std::string text, std::string* reason) {
  DiscardWrite();
  if (reason) *reason = std::move(text);
  return false;
}

bool PosixTextFiles::OpenWrite(std::string_view name, std::string* reason) {
  DiscardWrite();
  name_ = ResolveDosName(name);
  line_end_ = "\r\n";
  if (int error = ResolveTarget(name_, target_)) return FailWrite(Problem("cannot write " + name_, error), reason);
  directory_ = DirectoryOf(target_);

  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return FailWrite(KindProblem(name_, st), reason);
    mode_ = st.st_mode & 07777;
    keep_owner_ = true;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else if (errno == ENOENT) {
    mode_ = NewFileMode();
    keep_owner_ = false;
  } else {
    return FailWrite(Problem("cannot write " + name_, errno), reason);
  }

  // A dot-name, so that a file left by a crash stays out of the listing.
  std::string base = target_.substr(directory_.size(), kMaxBaseInTemporaryName);
  std::string pattern = directory_ + "." + base + ".quill-XXXXXX";
  int fd = -1;
  int error = faults.fail_create;
  if (error == 0) {
    fd = mkostemp(pattern.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) error = errno;
  }
  if (error != 0) return FailWrite(Problem("cannot create a new file here", error), reason);
  fd_ = fd;
  temporary_ = pattern;
  return true;
}

bool PosixTextFiles::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t wrote = -1;
    int error = faults.fail_write;
    if (error == 0) {
      wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (wrote < 0) error = errno;
    }
    if (error == EINTR) continue;
    if (error != 0) {
      write_error_ = Problem("cannot write the new file", error);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

bool PosixTextFiles::WriteLine(std::string_view text, std::string* reason) {
  if (fd_ < 0 && write_error_.empty()) write_error_ = "no file is open for writing";
  if (write_error_.empty()) {
    buffer_.append(text);
    buffer_.append(line_end_);
    if (buffer_.size() < kChunk || Flush()) return true;
  }
  if (reason) *reason = write_error_;
  return false;
}

bool PosixTextFiles::WriteBytes(std::string_view bytes, std::string* reason) {
  if (fd_ < 0 && write_error_.empty()) write_error_ = "no file is open for writing";
  if (write_error_.empty()) {
    buffer_.append(bytes);
    if (buffer_.size() < kChunk || Flush()) return true;
  }
  if (reason) *reason = write_error_;
  return false;
}

bool PosixTextFiles::CloseAll(std::string* reason) {
  ReleaseRead();
  if (fd_ < 0) {
    write_error_.clear();
    return true;
  }
  if (!write_error_.empty() || !Flush()) return FailWrite(write_error_, reason);
  // A save by another user (root, or a group member) must not take the file
  // over. Only root may give a file away, and file systems without POSIX
  // permissions (FAT) refuse both calls; the contents matter more there.
  if (keep_owner_) (void)fchown(fd_, owner_, group_);
  (void)fchmod(fd_, mode_);
  int error = faults.fail_fsync;
  if (error == 0 && fsync(fd_) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot write the new file to disk", error), reason);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return FailWrite(Problem("cannot write the new file", errno), reason);
  error = faults.fail_rename;
  if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot replace " + name_, error), reason);
  temporary_.clear();

  // The new name is in place; a directory that cannot be synced (some file
  // systems refuse) does not undo the save.
  const std::string directory = directory_.empty() ? "." : directory_;
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  DiscardWrite();
  return true;
}

}  // namespace posix
