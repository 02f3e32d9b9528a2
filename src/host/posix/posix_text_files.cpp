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
#include <future>
#include <memory>
#include <system_error>

#include "host/posix/dos_name_lookup.h"
#include "host/posix/file_descriptor.h"
#include "host/posix/file_target.h"
#include "host/posix/in_place_journal.h"
#include "host/posix/io_problem.h"
#include "host/posix/samba_dos_attribute.h"
#include "host/posix/temporary_names.h"
#include "text/signals_held.h"
#include "text/text_file_lines.h"

namespace posix {

namespace {

constexpr size_t kChunk = 64 * 1024;
// What the writer's thread takes at a time, in a buffer with room for a
// batch of the host call past it (none grows, and none is copied).
constexpr size_t kHandOff = 1 << 20;
constexpr size_t kHandOffRoom = kHandOff + 128 * 1024;
constexpr int kReadTries = 3;
// A file from this size on is hashed for the check while the new one is
// written, in step with the writing; a smaller one costs less than a thread.
constexpr off_t kEarlyHashBytes = 1 << 20;
constexpr const char* kCannotCreate = "cannot create a file here";
constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr const char* kOwnDescriptors = "/proc/self/fd";

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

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

// Hashes the file and takes what it is, again while another program's
// write changes it under the reading. 0 or an errno.
int HashVersioned(int fd, FileVersion& version) {
  for (int attempt = 0;; ++attempt) {
    struct stat before, after;
    if (fstat(fd, &before) != 0) return errno;
    if (int error = HashFile(fd, 0, version.hash)) return error;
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
  return device == other.device && inode == other.inode && size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed) && hash == other.hash;
}

PosixTextFiles::~PosixTextFiles() {
  ReleaseRead();
  DiscardWrite();
  if (closer_.joinable()) closer_.join();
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

pc::IoStatus PosixTextFiles::OpenRead(std::string_view name) {
  FinishRead();
  const std::string path = ResolveDosName(name, names_);
  read_name_ = std::string(name);
  read_version_.reset();
  read_marked_ = false;
  const std::string cannot = path + " cannot be read";
  if (faults.fail_read != 0) return pc::IoStatus::Failure(Problem(cannot, faults.fail_read));
  FileTarget target;
  if (pc::IoStatus found = FindTarget(path, target); !found) return found;
  SettleStoppedSave(target, name);
  // O_NONBLOCK: a FIFO under the name must not stall the program.
  FileDescriptor fd(
      openat(target.directory.get(), target.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) read_version_ = FileVersion{};  // nothing there: a save expects nothing
    return pc::IoStatus::Failure(Problem(cannot, errno));
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return pc::IoStatus::Failure(Problem(cannot, errno));
  if (!S_ISREG(st.st_mode)) return pc::IoStatus::Failure(KindProblem(path, st));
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
    pc::IoStatus failed = pc::IoStatus::Failure(reader_.failure());
    ReleaseRead();
    return failed;
  }
  read_marked_ = reader_.marked();
  return {};
}


// --- A save that stopped -------------------------------------------------------

void PosixTextFiles::SettleStoppedSave(const FileTarget& target, std::string_view name) {
  if (!HasJournal(target.directory.get(), target.base)) return;
  // Not while another save writes the file: its journal is its own.
  SaveLock lock;
  if (lock.Take(target.directory.get(), std::string(name))) SettleJournal(target.directory.get(), target.base);
}

// --- Writing -----------------------------------------------------------------

void PosixTextFiles::DiscardWrite() {
  early_hash_ = {};  // waits for the hash on its thread
  replaced_.Close();
  writer_.reset();   // and for the write under way
  fd_.Close();
  if (!temporary_.empty() && target_.directory) unlinkat(target_.directory.get(), temporary_.c_str(), 0);
  writing_ = false;
  temporary_.clear();
  std::string().swap(buffer_);
  write_status_ = {};
  lock_.Release();
}

pc::IoStatus PosixTextFiles::FailWrite(std::string reason) {
  DiscardWrite();
  return pc::IoStatus::Failure(std::move(reason));
}

std::string PosixTextFiles::TemporaryStem() const { return TemporaryStemFor("", target_.base); }

std::string PosixTextFiles::RandomTemporaryName() { return TemporaryStem() + RandomTemporaryTail(random_); }

int PosixTextFiles::CreateTemporary() {
  if (faults.fail_create != 0) return faults.fail_create;
  const int directory = target_.directory.get();
  // The lock tells the next save that the file is not a leftover; it goes
  // with the process, however it ends.
  auto lock = [](int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  };
#ifdef O_TMPFILE
  // A file without a name until it is complete: a save killed before then
  // leaves nothing behind.
  if (!faults.named_only && access(kOwnDescriptors, X_OK) == 0) {
    const int unnamed = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      lock(unnamed);
      fd_.Reset(unnamed);
      return 0;
    }
  }
#endif
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = RandomTemporaryName();
    const int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      lock(fd);
      fd_.Reset(fd);
      temporary_ = std::move(name);
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return errno;
}

pc::IoStatus PosixTextFiles::NameTemporary() {
  if (!temporary_.empty()) return {};
  const std::string self = std::string(kOwnDescriptors) + "/" + std::to_string(fd_.get());
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = RandomTemporaryName();
    if (linkat(AT_FDCWD, self.c_str(), target_.directory.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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
  const int dir_fd = openat(target_.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    close(dir_fd);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == temporary_ || !IsTemporaryNameFor(name, target_.base)) continue;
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

pc::IoStatus PosixTextFiles::OpenWrite(std::string_view name) {
  DiscardWrite();
  changed_since_read_ = false;
  left_changed_ = false;
  took_early_hash_ = false;
  new_attributes_ = 0;
  given_name_ = std::string(name);
  name_ = ResolveDosName(name, names_);
  mark_pending_ = read_marked_ && read_name_ == given_name_;
  if (pc::IoStatus found = FindTarget(name_, target_); !found) return FailWrite(found.reason());
  SettleStoppedSave(target_, name_);
  if (target_.exists && fstatat(target_.directory.get(), target_.base.c_str(), &target_.st, AT_SYMLINK_NOFOLLOW) != 0) {
    target_.exists = false;  // gone since: written anew
  }

  in_place_ = false;
  if (target_.exists) {
    const struct stat& st = target_.st;
    if (!S_ISREG(st.st_mode)) return FailWrite(KindProblem(name_, st));
    target_exists_ = true;
    mode_ = st.st_mode & 07777;
    // A file with other names stays one file with them all.
    in_place_ = st.st_nlink > 1;
    const char* read_only =
        st.st_nlink > 1 ? " has other links and is read-only" : " is another user's and read-only to you";
    if (!in_place_) {
      if (const int error = CreateTemporary(); error != 0) {
        // A directory that takes no new file: the file itself may still be written.
        if (error != EACCES || faults.fail_create != 0 ||
            faccessat(target_.directory.get(), target_.base.c_str(), W_OK, AT_EACCESS) != 0) {
          return FailWrite(Problem(kCannotCreate, error));
        }
        in_place_ = true;
      } else if (fchown(fd_.get(), st.st_uid, st.st_gid) != 0 && errno == EPERM) {
        // Only root may give a file away, and others only to a group of
        // their own: a new file that cannot have the old one's owner and
        // group would take another user's file over.
        fd_.Close();
        temporary_.clear();
        in_place_ = true;
      }
    }
    if (in_place_ && faccessat(target_.directory.get(), target_.base.c_str(), W_OK, AT_EACCESS) != 0) {
      const int error = errno;
      if (error != EACCES) return FailWrite(Problem("cannot write " + name_, error));
      return FailWrite(name_ + read_only);
    }
  } else {
    target_exists_ = false;
    mode_ = NewFileMode();
    if (const int error = CreateTemporary(); error != 0) return FailWrite(Problem(kCannotCreate, error));
  }
  RemoveLeftovers();
  writing_ = true;
  StartEarlyHash();
  return {};
}

namespace {

// Whether a change time is older than a moment of the same clock.
bool Older(const timespec& time, const timespec& moment) {
  return time.tv_sec < moment.tv_sec || (time.tv_sec == moment.tv_sec && time.tv_nsec < moment.tv_nsec);
}

}  // namespace

void PosixTextFiles::StartEarlyHash() {
  if (!read_version_ || !read_version_->exists || read_name_ != given_name_ || !target_.exists || in_place_ ||
      !fd_ || read_version_->size < kEarlyHashBytes) {
    return;
  }
  // The file system's clock now: a change after this moment takes a change
  // time no older than this (the new file's, made just before).
  struct stat made;
  if (fstat(fd_.get(), &made) != 0) return;
  FileDescriptor fd(openat(target_.directory.get(), target_.base.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;  // the check finds out why
  try {
    early_hash_ = std::async(std::launch::async, [fd = std::move(fd), started = made.st_ctim, read = *read_version_] {
      EarlyHash early;
      early.started = started;
      early.error = HashVersioned(fd.get(), early.version);
      // Where the check will take this hash, the old file's pages are of
      // no more use: they leave the cache here, beside the writing, rather
      // than at the rename, which would wait for them.
      if (early.error == 0 && early.version == read && Older(read.changed, started)) {
        (void)posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
      }
      return early;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the check hashes the file itself.
  }
}

bool PosixTextFiles::HoldsWhatWasRead(int fd, FileVersion& version) {
  if (early_hash_.valid()) {
    const EarlyHash early = early_hash_.get();
    // A change since the hash began would have given the file a change
    // time of that moment or later, which its change time, equal to the
    // one read and older, rules out.
    if (early.error == 0 && early.version == *read_version_ && Older(read_version_->changed, early.started)) {
      took_early_hash_ = true;
      return true;
    }
  }
  return HashVersioned(fd, version) == 0 && version == *read_version_;
}

void PosixTextFiles::SetNewFileAttributes(uint16_t attributes) { new_attributes_ = attributes; }

bool PosixTextFiles::Flush(bool whole) {
  int error = 0;
  if (!writer_ && !whole && buffer_.size() >= kChunk) {
    try {
      const SignalsHeld held;  // the writer's threads take none
      writer_ = std::make_unique<BackgroundWriter>(fd_.get(), faults.fail_write);
      buffer_.reserve(kHandOffRoom);
    } catch (const std::system_error&) {
      // No thread to be had: written here.
    }
  }
  if (writer_) {
    if (!buffer_.empty()) error = writer_->Write(buffer_);
    if (error == 0 && whole) error = writer_->Finish();
  } else {
    error = WriteAll(fd_.get(), buffer_, std::nullopt, faults.fail_write);
  }
  if (error != 0) {
    write_status_ = pc::IoStatus::Failure(Problem("cannot write the new file", error));
    return false;
  }
  buffer_.clear();
  return true;
}

pc::IoStatus PosixTextFiles::Append(std::string_view bytes, std::string_view end) {
  if (!writing_ && write_status_.ok()) write_status_ = pc::IoStatus::Failure("no file is open for writing");
  if (write_status_.ok()) {
    if (mark_pending_) buffer_.append(kBom);
    mark_pending_ = false;
    buffer_.append(bytes);
    buffer_.append(end);
    // In place, the new content is whole in memory before the file is touched.
    if (in_place_ || buffer_.size() < (writer_ ? kHandOff : kChunk) || Flush()) return {};
  }
  return write_status_;
}

pc::IoStatus PosixTextFiles::WriteLine(std::string_view text, std::string_view end, pc::LineNumber) {
  return Append(text, end);
}

pc::IoStatus PosixTextFiles::WriteBytes(std::string_view bytes) { return Append(bytes, {}); }

pc::IoStatus PosixTextFiles::WriteLinePiece(std::string_view piece, bool more, std::string_view end, pc::LineNumber) {
  return Append(piece, more ? std::string_view() : end);
}

PosixTextFiles::Check PosixTextFiles::CheckUnchanged(std::string& reason) {
  if (!read_version_ || read_name_ != given_name_) return Check::kUnchanged;
  const int directory = target_.directory.get();
  FileDescriptor fd(openat(directory, target_.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return Check::kUnchanged;  // vanished (or still absent): written anew
    if (errno == ELOOP) return Check::kChanged;     // a link put in its place
    reason = Problem(name_ + " cannot be read again", errno);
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
      if (HoldsWhatWasRead(fd.get(), now) &&
          fstatat(directory, target_.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == now.device &&
          named.st_ino == now.inode) {
        result = Check::kUnchanged;
        replaced_ = std::move(fd);
      }
    }
  }
  return result;
}

void PosixTextFiles::CloseReplaced() {
  if (closer_.joinable()) closer_.join();
  if (!replaced_) return;
  try {
    closer_ = std::thread([fd = std::move(replaced_)]() mutable { (void)fd.Close(); });
  } catch (const std::system_error&) {
    // No thread to be had: the descriptor went with the work given up,
    // closed here.
  }
}

pc::IoStatus PosixTextFiles::StillAsRead() {
  // From the check until the new content is in place, no other save of the
  // file runs: one waiting finds this one's work when it checks.
  if (!lock_.held()) {
    if (pc::IoStatus locked = lock_.Take(target_.directory.get(), name_); !locked) return FailWrite(locked.reason());
  }
  std::string why;
  switch (CheckUnchanged(why)) {
    case Check::kChanged: changed_since_read_ = true; return FailWrite(name_ + " was changed by another program");
    case Check::kFailed: return FailWrite(why);
    case Check::kUnchanged: break;
  }
  return {};
}

pc::IoStatus PosixTextFiles::CopyAttributes() {
  // Read through the held directory, the old file itself, never a link.
  const std::string old = target_.Path();
  std::string names;
  ssize_t length = -1;
  for (int tries = 0; tries < 4; ++tries) {
    length = llistxattr(old.c_str(), nullptr, 0);
    if (length <= 0) break;
    names.assign(static_cast<size_t>(length), '\0');
    length = llistxattr(old.c_str(), names.data(), names.size());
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
    // The user's own attributes and the ACL must come along; the others
    // (trusted.*, security.*: an SELinux label, file capabilities) where
    // the user running Quill may set them.
    const bool needed = attribute.starts_with("user.") || attribute == kAccessAcl;
    std::string value;
    ssize_t size = -1;
    for (int tries = 0; tries < 4; ++tries) {
      size = lgetxattr(old.c_str(), attribute.c_str(), nullptr, 0);
      if (size < 0) break;
      value.assign(static_cast<size_t>(size), '\0');
      size = lgetxattr(old.c_str(), attribute.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (errno == ENODATA || errno == ENOENT || !needed) continue;  // removed meanwhile, or not the user's to read
      return FailWrite(Problem("cannot read " + attribute, errno));
    }
    value.resize(static_cast<size_t>(size));
    if (fsetxattr(fd_.get(), attribute.c_str(), value.data(), value.size(), 0) != 0 && needed) {
      return FailWrite(Problem(attribute == kAccessAcl ? "cannot keep the ACL" : "cannot keep " + attribute, errno));
    }
  }
  return {};
}

void PosixTextFiles::MarkNewAttributes(int fd) const {
  if (new_attributes_ == 0) return;
  const uint16_t now = ReadDosAttributeOf(fd).value_or(0);
  if ((now & new_attributes_) != new_attributes_) (void)WriteDosAttributeTo(fd, now | new_attributes_);
}

pc::IoStatus PosixTextFiles::ReplaceByRename() {
  if (!Flush(true)) return FailWrite(write_status_.reason());
  writer_.reset();
  // The mode before the ACL: the ACL's mask is the group part of the mode.
  // File systems without POSIX permissions (FAT) refuse; the contents
  // matter more there.
  (void)fchmod(fd_.get(), mode_);
  // The old file's hidden mark goes with its other attributes, and the
  // program's with them, so the new file is never seen unhidden.
  if (target_exists_) {
    if (pc::IoStatus kept = CopyAttributes(); !kept) return kept;
  }
  MarkNewAttributes(fd_.get());
  int error = faults.fail_fsync;
  if (error == 0 && fsync(fd_.get()) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot flush the new file", error));

  if (pc::IoStatus named = NameTemporary(); !named) return named;
  // The check is as close to the rename as it can be, and the save lock
  // keeps other saves out between the two.
  if (pc::IoStatus unchanged = StillAsRead(); !unchanged) return unchanged;
  error = faults.fail_rename;
  const int directory = target_.directory.get();
  if (error == 0 && renameat(directory, temporary_.c_str(), directory, target_.base.c_str()) != 0) error = errno;
  if (error != 0) return FailWrite(Problem("cannot replace " + name_, error));
  temporary_.clear();

  // The new name is in place; a directory that cannot be synced (some file
  // systems refuse) does not undo the save.
  (void)fsync(directory);
  // The old file's blocks are freed after that flush, which would wait for
  // them, and beside what comes after.
  CloseReplaced();
  DiscardWrite();
  return {};
}

// The file itself takes the new content: its links, owner, mode and
// attributes stay as they are. A whole copy of the old content is kept in a
// journal until the new one is whole and flushed, so that a failure or a
// kill at any moment leaves the old content, the new one, or the journal
// that the next reading puts back.
pc::IoStatus PosixTextFiles::WriteInPlace() {
  if (pc::IoStatus unchanged = StillAsRead(); !unchanged) return unchanged;
  const int directory = target_.directory.get();
  constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileDescriptor fd(openat(directory, target_.base.c_str(), O_RDWR | kOpen));
  const std::string damaged = name_ + " may be damaged";
  // The file's old content is not whole in it, and stays in the journal
  // for the next reading or save to put back.
  auto half_written = [&](int error) {
    left_changed_ = true;
    return FailWrite(Problem(name_ + " half written: put back at the next save", error));
  };
  if (!fd && errno == ENOENT) {
    // Vanished since it was checked: written anew, with nothing old to keep.
    fd.Reset(openat(directory, target_.base.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpen, mode_));
    if (!fd) return FailWrite(Problem("cannot write " + name_, errno));
    int error = WriteAll(fd.get(), buffer_, 0, faults.fail_write);
    MarkNewAttributes(fd.get());
    if (error == 0 && fsync(fd.get()) != 0) error = errno;
    if (error != 0) {
      left_changed_ = true;
      return FailWrite(Problem(damaged, error));
    }
    DiscardWrite();
    return {};
  }
  if (!fd && errno == ELOOP) {
    // A link put in the file's place: read again, and its target judged.
    changed_since_read_ = true;
    return FailWrite(name_ + " was changed by another program");
  }
  if (!fd) return FailWrite(Problem("cannot write " + name_, errno));
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FailWrite(name_ + " is not a regular file");
  // The file opened is the file checked.
  const dev_t device =
      read_version_ && read_name_ == given_name_ && read_version_->exists ? read_version_->device : target_.st.st_dev;
  const ino_t inode =
      read_version_ && read_name_ == given_name_ && read_version_->exists ? read_version_->inode : target_.st.st_ino;
  if (st.st_dev != device || st.st_ino != inode) {
    changed_since_read_ = true;
    return FailWrite(name_ + " was changed by another program");
  }
  InPlaceJournal journal;
  if (pc::IoStatus kept = journal.Begin(directory, target_.base, fd.get(), st, buffer_, name_, faults.fail_journal);
      !kept) {
    return FailWrite(kept.reason());
  }
  MarkNewAttributes(fd.get());
  const off_t old_size = st.st_size;
  const off_t size = static_cast<off_t>(buffer_.size());
  // Room for a longer content first, beyond the old end, so that a full
  // disk stops the save before a byte of the old content changes. Without
  // fallocate (ext2, some FUSE file systems) the new tail itself takes it.
  if (size > old_size) {
#ifdef __linux__
    if (fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, old_size, size - old_size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
      journal.Finish();
      return FailWrite("the disk is full");
    }
#endif
    const std::string_view tail = std::string_view(buffer_).substr(static_cast<size_t>(old_size));
    if (const int error = WriteAll(fd.get(), tail, old_size, faults.fail_write)) {
      if (ftruncate(fd.get(), old_size) != 0 || fsync(fd.get()) != 0) return half_written(error);
      journal.Finish();
      return FailWrite(Problem("cannot write " + name_, error));
    }
  }
  const std::string_view head = std::string_view(buffer_).substr(0, static_cast<size_t>(std::min(size, old_size)));
  int error = WriteAll(fd.get(), head, 0, faults.fail_write);
  if (error == 0 && size < old_size && ftruncate(fd.get(), size) != 0) error = errno;
  if (error == 0) {
    error = faults.fail_fsync;
    if (error == 0 && fsync(fd.get()) != 0) error = errno;
  }
  if (error != 0) {
    // The old content goes back; where even that fails, the journal stays
    // for the next reading to put it back.
    if (journal.PutBack(fd.get(), faults.fail_put_back) == 0) return FailWrite(Problem("cannot write " + name_, error));
    return half_written(error);
  }
  journal.Finish();
  if (const int closed = fd.Close(); closed != 0) {
    left_changed_ = true;
    return FailWrite(Problem(damaged, closed));
  }
  DiscardWrite();
  return {};
}

pc::IoStatus PosixTextFiles::CloseAll() {
  FinishRead();
  if (!writing_) {
    write_status_ = {};
    return {};
  }
  if (!write_status_.ok()) return FailWrite(write_status_.reason());
  return in_place_ ? WriteInPlace() : ReplaceByRename();
}

}  // namespace posix
