#include "host/posix/posix_text_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>

#include "host/posix/dos_name_lookup.h"
#include "host/posix/file_descriptor.h"
#include "host/posix/temporary_names.h"

namespace posix {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kMaxLinkHops = 40;
constexpr int kReadTries = 3;
constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr const char* kOwnDescriptors = "/proc/self/fd";

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// An errno in a few lower-case words.
std::string ErrorWords(int error) {
  switch (error) {
    case EACCES: return "permission denied";
    case EPERM: return "not permitted";
    case EROFS: return "the file system is read-only";
    case EIO: return "input/output error";
    case ENOENT: return "no such file";
    case ETXTBSY:
    case EBUSY: return "busy";
    case EXDEV: return "on another file system";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "name too long";
    default: break;
  }
  std::string text = std::generic_category().message(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// What went wrong, in words for the user, short enough for a message row
// with a lead-in; a full disk says so plainly.
std::string Problem(const std::string& what, int error) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  std::string text = what + ": " + ErrorWords(error);
  return text.size() <= pc::kLongestReason ? text : what.substr(0, pc::kLongestReason);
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

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void TakeStat(const struct stat& st, FileVersion& version) {
  version.exists = true;
  version.device = st.st_dev;
  version.inode = st.st_ino;
  version.size = st.st_size;
  version.modified = st.st_mtim;
  version.changed = st.st_ctim;
}

// The hash of an open file's bytes, read a piece at a time so that a big
// file costs no copy of it; 0 or an errno.
int HashWhole(int fd, uint64_t& value) {
  ContentHash hash;
  std::unique_ptr<char[]> piece(new char[kChunk]);
  for (;;) {
    const ssize_t got = read(fd, piece.get(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    hash.Add(std::string_view(piece.get(), static_cast<size_t>(got)));
  }
  value = hash.Value();
  return 0;
}

// Hashes the file and takes what it is, again while another program's
// write changes it under the reading. 0 or an errno.
int HashVersioned(int fd, FileVersion& version) {
  for (int attempt = 0;; ++attempt) {
    struct stat before, after;
    if (fstat(fd, &before) != 0) return errno;
    if (lseek(fd, 0, SEEK_SET) != 0 && attempt > 0) return errno;
    if (int error = HashWhole(fd, version.hash)) return error;
    // Last, so that nothing but a comparison stands between it and a rename.
    if (fstat(fd, &after) != 0) return errno;
    TakeStat(after, version);
    const bool steady = before.st_size == after.st_size && SameTime(before.st_mtim, after.st_mtim) &&
                        SameTime(before.st_ctim, after.st_ctim);
    if (steady || attempt + 1 >= kReadTries) return 0;
  }
}

}  // namespace

bool FileVersion::operator==(const FileVersion& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed) && hash == other.hash;
}

PosixTextFiles::~PosixTextFiles() {
  ReleaseRead();
  DiscardWrite();
}

// --- Reading -----------------------------------------------------------------

void PosixTextFiles::ReleaseRead() {
  reader_.Release();
  read_fd_.Close();
}

void PosixTextFiles::FinishRead() {
  // The rest of the file goes into the hash, so a save can tell the file
  // it read from any other.
  uint64_t hash = 0;
  if (reader_.active() && reader_.Finish(hash)) {
    read_version_ = reading_version_;
    read_version_->hash = hash;
  }
  ReleaseRead();
}

bool PosixTextFiles::OpenRead(std::string_view name, std::string* reason) {
  return OpenForReading(name).Report(reason);
}

IoStatus PosixTextFiles::OpenForReading(std::string_view name) {
  FinishRead();
  const std::string path = ResolveDosName(name);
  read_name_ = std::string(name);
  read_version_.reset();
  const std::string cannot = path + " cannot be read";
  if (faults.fail_read != 0) return IoStatus::Failure(Problem(cannot, faults.fail_read));
  // O_NONBLOCK: a FIFO under the name must not stall the program.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    struct stat link;
    if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return IoStatus::Failure(path + " is a symbolic link to a missing file");
    }
    if (error == ENOENT) read_version_ = FileVersion{};  // nothing there: a save expects nothing
    return IoStatus::Failure(Problem(cannot, error));
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return IoStatus::Failure(Problem(cannot, errno));
  if (!S_ISREG(st.st_mode)) return IoStatus::Failure(KindProblem(path, st));
  read_fd_ = std::move(fd);
  // A write by another program while this one reads changes what fstat
  // gives afterwards, so the save's check finds it.
  reading_version_ = FileVersion{};
  TakeStat(st, reading_version_);
  const int read_fd = read_fd_.get();
  auto source = [read_fd, cannot](char* out, size_t size, std::string& reason) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t got = read(read_fd, out, size);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      reason = Problem(cannot, errno);
      return -1;
    }
  };
  // A file that cannot be read at all says so here.
  if (!reader_.Start(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), source)) {
    IoStatus failed = IoStatus::Failure(reader_.failure());
    ReleaseRead();
    return failed;
  }
  return {};
}

uint64_t PosixTextFiles::Length() { return reader_.Length(); }

bool PosixTextFiles::AtEnd() { return reader_.AtEnd(); }

void PosixTextFiles::ReadLineInto(std::string& line) { reader_.ReadLineInto(line); }

std::string PosixTextFiles::EndMarkAndAfter() { return reader_.EndMarkAndAfter(); }

// --- Writing -----------------------------------------------------------------

void PosixTextFiles::DiscardWrite() {
  fd_.Close();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  writing_ = false;
  temporary_.clear();
  std::string().swap(buffer_);
  write_status_ = {};
}

IoStatus PosixTextFiles::FailWrite(std::string reason) {
  DiscardWrite();
  return IoStatus::Failure(std::move(reason));
}

std::string PosixTextFiles::TemporaryStem() const {
  return TemporaryStemFor(directory_, target_.substr(directory_.size()));
}

IoStatus PosixTextFiles::CreateTemporary() {
  if (faults.fail_create != 0) return FailWrite(Problem("cannot create a file here", faults.fail_create));
  // The lock tells the next save that the file is not a leftover; it goes
  // with the process, however it ends.
  auto lock = [](int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  };
#ifdef O_TMPFILE
  // A file without a name until it is complete: a save killed before then
  // leaves nothing behind.
  const std::string directory = directory_.empty() ? "." : directory_;
  if (!faults.named_only && access(kOwnDescriptors, X_OK) == 0) {
    const int unnamed = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      lock(unnamed);
      fd_.Reset(unnamed);
      return {};
    }
  }
#endif
  std::string pattern = TemporaryStem() + std::string(kTemporaryRandom, 'X');
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return FailWrite(Problem("cannot create a file here", errno));
  lock(fd);
  fd_.Reset(fd);
  temporary_ = pattern;
  return {};
}

IoStatus PosixTextFiles::NameTemporary() {
  if (!temporary_.empty()) return {};
  const std::string self = std::string(kOwnDescriptors) + "/" + std::to_string(fd_.get());
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TemporaryStem();
    name += RandomTemporaryTail(random_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = std::move(name);
      return {};
    }
    if (errno != EEXIST) break;
  }
  return FailWrite(Problem("cannot name the new file", errno));
}

// Temporary files of earlier saves that were killed: each that no running
// save holds locked goes. An empty one just made by name (where a file
// cannot be made without one) may not be locked yet.
void PosixTextFiles::RemoveLeftovers() const {
  const std::string directory = directory_.empty() ? "." : directory_;
  const std::string base = target_.substr(directory_.size());
  const std::string own = temporary_.empty() ? std::string() : temporary_.substr(directory_.size());
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  const int dir_fd = dirfd(dir);
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == own || !IsTemporaryNameFor(name, base)) continue;
    const FileDescriptor fd(openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat st, again;
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        !(st.st_size == 0 && now - st.st_mtime < kFreshTemporarySeconds) &&
        fstatat(dir_fd, entry->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino) {
      unlinkat(dir_fd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

bool PosixTextFiles::OpenWrite(std::string_view name, std::string* reason) {
  return OpenForWriting(name).Report(reason);
}

IoStatus PosixTextFiles::OpenForWriting(std::string_view name) {
  DiscardWrite();
  changed_since_read_ = false;
  given_name_ = std::string(name);
  name_ = ResolveDosName(name);
  line_end_ = "\r\n";
  if (int error = ResolveTarget(name_, target_)) return FailWrite(Problem("cannot write " + name_, error));
  directory_ = DirectoryOf(target_);

  struct stat st;
  in_place_ = false;
  if (stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return FailWrite(KindProblem(name_, st));
    target_exists_ = true;
    mode_ = st.st_mode & 07777;
    // A file with other names stays one file with them all.
    in_place_ = st.st_nlink > 1;
    if (!in_place_) {
      if (IoStatus created = CreateTemporary(); !created) return created;
      // Only root may give a file away, and others only to a group of their
      // own: a new file that cannot have the old one's owner and group would
      // take another user's file over.
      if (fchown(fd_.get(), st.st_uid, st.st_gid) != 0 && errno == EPERM) {
        DiscardWrite();
        in_place_ = true;
      }
    }
    if (in_place_ && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      const int error = errno;
      if (error != EACCES) return FailWrite(Problem("cannot write " + name_, error));
      return FailWrite(name_ + (st.st_nlink > 1 ? " has other links and is read-only"
                                                : " is another user's and read-only to you"));
    }
  } else if (errno == ENOENT) {
    target_exists_ = false;
    mode_ = NewFileMode();
    if (IoStatus created = CreateTemporary(); !created) return created;
  } else {
    return FailWrite(Problem("cannot write " + name_, errno));
  }
  RemoveLeftovers();
  writing_ = true;
  return {};
}

bool PosixTextFiles::Flush() {
  if (const int error = WriteAll(fd_.get(), buffer_, std::nullopt, faults.fail_write)) {
    write_status_ = IoStatus::Failure(Problem("cannot write the new file", error));
    return false;
  }
  buffer_.clear();
  return true;
}

bool PosixTextFiles::Append(std::string_view bytes, std::string_view end, std::string* reason) {
  if (!writing_ && write_status_.ok()) write_status_ = IoStatus::Failure("no file is open for writing");
  if (write_status_.ok()) {
    buffer_.append(bytes);
    buffer_.append(end);
    // In place, the new content is whole in memory before the file is touched.
    if (in_place_ || buffer_.size() < kChunk || Flush()) return true;
  }
  return write_status_.Report(reason);
}

bool PosixTextFiles::WriteLine(std::string_view text, std::string* reason) { return Append(text, line_end_, reason); }

bool PosixTextFiles::WriteBytes(std::string_view bytes, std::string* reason) { return Append(bytes, {}, reason); }

PosixTextFiles::Check PosixTextFiles::CheckUnchanged(std::string* reason) {
  if (!read_version_ || read_name_ != given_name_) return Check::kUnchanged;
  const FileDescriptor fd(open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return Check::kUnchanged;  // vanished (or still absent): written anew
    if (reason) *reason = Problem(name_ + " cannot be read again", errno);
    return Check::kFailed;
  }
  Check result = Check::kChanged;
  struct stat st;
  if (read_version_->exists && fstat(fd.get(), &st) == 0) {
    FileVersion now;
    TakeStat(st, now);
    now.hash = read_version_->hash;
    if (now == *read_version_) {
      // Equal times may hide a change on a file system with coarse ones.
      struct stat named;
      // The name last: a file put in its place by a rename meanwhile is
      // another file.
      if (HashVersioned(fd.get(), now) == 0 && now == *read_version_ && stat(target_.c_str(), &named) == 0 &&
          named.st_dev == now.device && named.st_ino == now.inode) {
        result = Check::kUnchanged;
      }
    }
  }
  return result;
}

IoStatus PosixTextFiles::StillAsRead() {
  std::string why;
  switch (CheckUnchanged(&why)) {
    case Check::kChanged:
      changed_since_read_ = true;
      return FailWrite(name_ + " was changed by another program");
    case Check::kFailed:
      return FailWrite(why);
    case Check::kUnchanged:
      break;
  }
  return {};
}

IoStatus PosixTextFiles::CopyAttributes() {
  std::string names;
  ssize_t length = -1;
  for (int tries = 0; tries < 4; ++tries) {
    length = listxattr(target_.c_str(), nullptr, 0);
    if (length <= 0) break;
    names.assign(static_cast<size_t>(length), '\0');
    length = listxattr(target_.c_str(), names.data(), names.size());
    if (length >= 0 || errno != ERANGE) break;
  }
  if (length < 0) {
    if (errno == ENOENT || Unsupported(errno)) return {};  // gone meanwhile, or none kept here
    return FailWrite(Problem("cannot read the attributes of " + name_, errno));
  }
  names.resize(static_cast<size_t>(std::max<ssize_t>(length, 0)));
  for (size_t at = 0; at < names.size();) {
    const std::string attribute(names.c_str() + at);
    at += attribute.size() + 1;
    if (!attribute.starts_with("user.") && attribute != kAccessAcl) continue;
    std::string value;
    ssize_t size = -1;
    for (int tries = 0; tries < 4; ++tries) {
      size = getxattr(target_.c_str(), attribute.c_str(), nullptr, 0);
      if (size < 0) break;
      value.assign(static_cast<size_t>(size), '\0');
      size = getxattr(target_.c_str(), attribute.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (errno == ENODATA || errno == ENOENT) continue;  // removed meanwhile
      return FailWrite(Problem("cannot read " + attribute, errno));
    }
    value.resize(static_cast<size_t>(size));
    if (fsetxattr(fd_.get(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
      return FailWrite(Problem(attribute == kAccessAcl ? "cannot keep the ACL" : "cannot keep " + attribute, errno));
    }
  }
  return {};
}

IoStatus PosixTextFiles::ReplaceByRename() {
  if (!Flush()) return FailWrite(write_status_.reason());
  // The mode before the ACL: the ACL's mask is the group part of the mode.
  // File systems without POSIX permissions (FAT) refuse; the contents
  // matter more there.
  (void)fchmod(fd_.get(), mode_);
  // The old file's hidden mark goes with its other attributes, so the new
  // file is never seen unhidden.
  if (target_exists_) {
    if (IoStatus kept = CopyAttributes(); !kept) return kept;
  }
  int error = faults.fail_fsync;
  if (error == 0 && fsync(fd_.get()) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot flush the new file", error));

  if (IoStatus named = NameTemporary(); !named) return named;
  // The check is as close to the rename as it can be: what another program
  // writes between the two is lost.
  if (IoStatus unchanged = StillAsRead(); !unchanged) return unchanged;
  error = faults.fail_rename;
  if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot replace " + name_, error));
  temporary_.clear();

  // The new name is in place; a directory that cannot be synced (some file
  // systems refuse) does not undo the save.
  const std::string directory = directory_.empty() ? "." : directory_;
  if (const FileDescriptor dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    (void)fsync(dir.get());
  }
  DiscardWrite();
  return {};
}

// The file itself takes the new content: its links, owner, mode and
// attributes stay as they are. A failure before the first byte leaves it
// as it was.
IoStatus PosixTextFiles::WriteInPlace() {
  if (IoStatus unchanged = StillAsRead(); !unchanged) return unchanged;
  FileDescriptor fd(open(target_.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_));
  if (!fd) return FailWrite(Problem("cannot write " + name_, errno));
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FailWrite(name_ + " is not a regular file");
  const off_t size = static_cast<off_t>(buffer_.size());
#ifdef __linux__
  // Room for the whole content first, so a full disk changes nothing.
  if (size > st.st_size && fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT)) {
    return FailWrite("the disk is full");
  }
#endif
  int error = WriteAll(fd.get(), buffer_, 0, faults.fail_write);
  if (error == 0 && ftruncate(fd.get(), size) != 0) error = errno;
  if (error == 0) {
    error = faults.fail_fsync;
    if (error == 0 && fsync(fd.get()) != 0) error = errno;
  }
  if (const int closed = fd.Close(); closed != 0 && error == 0) error = closed;
  if (error != 0) return FailWrite(Problem(name_ + " may be damaged", error));
  DiscardWrite();
  return {};
}

bool PosixTextFiles::CloseAll(std::string* reason) {
  FinishRead();
  if (!writing_) {
    write_status_ = {};
    return true;
  }
  if (!write_status_.ok()) return FailWrite(write_status_.reason()).Report(reason);
  return (in_place_ ? WriteInPlace() : ReplaceByRename()).Report(reason);
}

}  // namespace posix
