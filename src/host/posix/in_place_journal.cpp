/*
 * Keeps a file's old bytes in a journal while the file is overwritten in place, so that a write
 * cut short can be undone. Begin stores a header of identity, sizes and hashes with the old
 * content after it, beside the file or else in the state directory. Finish then drops the journal,
 * or PutBack restores the file from it and drops it. SettleJournal handles a journal left behind,
 * comparing hashes to tell a whole file from a half-written one.
 */
#include "host/posix/in_place_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/posix/io_problem.h"
#include "text/content_hash.h"

namespace posix {

namespace {

constexpr std::string_view kMark = ".quill-old";
constexpr std::string_view kMagic = "QUILL-OLD 1\n";
constexpr size_t kFields = 6;  // device, inode, old size, old hash, new size, new hash
// Each field is 16 hex digits and a separator: 12 + 6 * 17 = 114 bytes, which is also where the
// old content starts.
constexpr size_t kHeaderSize = kMagic.size() + kFields * 17;
constexpr size_t kPiece = 64 * 1024;

struct Header {
  uint64_t device = 0, inode = 0, old_size = 0, old_hash = 0, new_size = 0, new_hash = 0;
};

std::string HeaderBytes(const Header& h) {
  char fields[kFields * 17 + 1];
  std::snprintf(fields, sizeof fields,
                "%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", h.device,
                h.inode, h.old_size, h.old_hash, h.new_size, h.new_hash);
  return std::string(kMagic) + fields;
}

bool ParseHeader(std::string_view bytes, Header& h) {
  if (bytes.size() != kHeaderSize || bytes.substr(0, kMagic.size()) != kMagic) return false;
  uint64_t* fields[kFields] = {&h.device, &h.inode, &h.old_size, &h.old_hash, &h.new_size, &h.new_hash};
  for (size_t i = 0; i < kFields; ++i) {
    const std::string field(bytes.substr(kMagic.size() + i * 17, 16));
    char* end = nullptr;
    *fields[i] = std::strtoull(field.c_str(), &end, 16);
    // strtoull stops at the first character it cannot use, so an end short of 16 digits means a
    // damaged field.
    if (end != field.c_str() + 16 || bytes[kMagic.size() + i * 17 + 16] != (i + 1 == kFields ? '\n' : ' '))
      return false;
  }
  return true;
}

// The state directory serves files of many directories, so the name comes from the file's identity
// and not its base: device 5, inode 77 gives "5-77.quill-old".
std::string StateNameFor(const struct stat& st) {
  return std::to_string(static_cast<uint64_t>(st.st_dev)) + "-" + std::to_string(static_cast<uint64_t>(st.st_ino)) +
         std::string(kMark);
}

// The user's own state directory for Quill, made where `make` says so;
// none when it is not the user's alone.
FileDescriptor StateDirectory(bool make) {
  std::string path;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    path = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    path = std::string(home) + "/.local/state";
  } else {
    return FileDescriptor();
  }
  path += "/quill";
  if (make) {
    // Makes each parent in turn, from the second slash on. The results go unread: a part that
    // exists fails too, and the open below tells whether the directory is there.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
  }
  FileDescriptor dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // Checked on the opened descriptor, so what is tested is what is used. The mask 022 refuses a
  // directory that its group or others can write to.
  if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) return FileDescriptor();
  return dir;
}

// Copies `size` bytes from `from` at `from_at` to `to` at `to_at`: 0 or an errno.
int CopyBytes(int from, off_t from_at, int to, off_t to_at, uint64_t size, ContentHash* hash, int injected_error = 0) {
  // Both sides go by explicit offsets, so neither descriptor's position moves. With full reads,
  // 150000 bytes go as 65536, 65536 and 18928.
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (uint64_t done = 0; done < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, size - done));
    const ssize_t got = pread(from, piece.get(), want, from_at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // shorter than it was
    const std::string_view bytes(piece.get(), static_cast<size_t>(got));
    if (hash) hash->Add(bytes);
    if (const int error = WriteAll(to, bytes, to_at + static_cast<off_t>(done), injected_error)) return error;
    done += static_cast<uint64_t>(got);
  }
  return 0;
}

// A journal that may be put back: a regular file of one name, the running
// user's or root's.
bool Trusted(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || st.st_uid == 0);
}

// Reads and checks a journal: its header, and that its copy is whole.
bool ReadJournal(int fd, Header& h) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !Trusted(st)) return false;
  std::string header(kHeaderSize, '\0');
  if (pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return false;
  // The size must match exactly: an old size of 1000 needs a journal of 1114 bytes.
  if (!ParseHeader(header, h) || static_cast<uint64_t>(st.st_size) != kHeaderSize + h.old_size) return false;
  uint64_t hash = 0, length = 0;
  return HashFile(fd, static_cast<off_t>(kHeaderSize), hash, &length) == 0 && length == h.old_size &&
         hash == h.old_hash;
}

// The bytes go back first, then the cut removes the tail that a longer new content left. The sync
// comes before success is returned because callers delete the journal on 0.
int Restore(int journal, int file, uint64_t old_size, int injected_error = 0) {
  if (const int error =
          CopyBytes(journal, static_cast<off_t>(kHeaderSize), file, 0, old_size, nullptr, injected_error)) {
    return error;
  }
  if (ftruncate(file, static_cast<off_t>(old_size)) != 0) return errno;
  if (fsync(file) != 0) return errno;
  return 0;
}

// Settles the journal `name` in `place` for the file `base` in `directory`.
void SettleOne(int place, const std::string& name, int directory, const std::string& base) {
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands under the name.
  const FileDescriptor journal(openat(place, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!journal) return;
  struct stat js;
  if (fstat(journal.get(), &js) != 0 || !Trusted(js)) return;  // not one of ours: left alone
  Header h;
  // A journal cut short was written before the file was touched.
  if (!ReadJournal(journal.get(), h)) {
    unlinkat(place, name.c_str(), 0);
    return;
  }
  const FileDescriptor file(openat(directory, base.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!file) {
    if (errno == ENOENT || errno == ELOOP) unlinkat(place, name.c_str(), 0);  // another file stands there now
    return;
  }
  if (fstat(file.get(), &st) != 0) return;
  // The name now leads to a different file, and the old bytes do not belong in it.
  if (static_cast<uint64_t>(st.st_dev) != h.device || static_cast<uint64_t>(st.st_ino) != h.inode) {
    unlinkat(place, name.c_str(), 0);
    return;
  }
  uint64_t hash = 0, length = 0;
  if (HashFile(file.get(), 0, hash, &length) != 0) return;
  // A match with the new content means the write was completed, one with the old that there is
  // nothing to undo. Anything else is a mixture and is restored; if that fails, the journal stays
  // for another try.
  const bool whole = (length == h.new_size && hash == h.new_hash) || (length == h.old_size && hash == h.old_hash);
  if (whole || Restore(journal.get(), file.get(), h.old_size) == 0) unlinkat(place, name.c_str(), 0);
}

}  // namespace

// "notes.txt" gives ".notes.txt.quill-old".
std::string JournalNameFor(std::string_view base) { return "." + std::string(base) + std::string(kMark); }

// `st` must describe `file`: its size sets how much is copied, and its device and inode tie the
// journal to that file.
pc::IoStatus InPlaceJournal::Begin(int directory, const std::string& base, int file, const struct stat& st,
                                   std::string_view new_content, const std::string& shown, int injected_error) {
  const std::string cannot = "cannot copy the old " + shown;
  // A descriptor of its own, so Finish can still remove the journal if the caller has closed
  // `directory`.
  place_.Reset(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!place_) return pc::IoStatus::Failure(Problem(cannot, errno));
  name_ = JournalNameFor(base);
  // O_EXCL makes a journal already there an error instead of overwriting it, so a leftover has to
  // be settled before Begin.
  constexpr int kCreate = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_.Reset(openat(place_.get(), name_.c_str(), kCreate, 0600));
  if (!fd_ && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A directory that takes no new file: the user's own state directory.
    place_ = StateDirectory(true);
    name_ = StateNameFor(st);
    if (!place_) return pc::IoStatus::Failure(cannot + ": no place for it");
    fd_.Reset(openat(place_.get(), name_.c_str(), kCreate, 0600));
  }
  if (!fd_) return pc::IoStatus::Failure(Problem(cannot, errno));
  // From here on the journal exists, so each failure must remove it again.
  auto fail = [&](int error) {
    fd_.Close();
    unlinkat(place_.get(), name_.c_str(), 0);
    return pc::IoStatus::Failure(Problem(cannot, error));
  };
  Header h;
  h.device = static_cast<uint64_t>(st.st_dev);
  h.inode = static_cast<uint64_t>(st.st_ino);
  h.old_size = old_size_ = static_cast<uint64_t>(st.st_size);
  ContentHash next;
  next.Add(new_content);
  h.new_size = new_content.size();
  h.new_hash = next.Value();
  // The copy is hashed as it is read, so the header describes the very bytes stored after it.
  ContentHash old;
  if (const int error =
          CopyBytes(file, 0, fd_.get(), static_cast<off_t>(kHeaderSize), h.old_size, &old, injected_error)) {
    return fail(error);
  }
  h.old_hash = old.Value();
  // The header last: until it is there, the journal is no journal.
  if (const int error = WriteAll(fd_.get(), HeaderBytes(h), 0, injected_error)) return fail(error);
  // The journal has to be on disk before the file is touched, or a crash could lose both contents.
  if (fsync(fd_.get()) != 0) return fail(errno);
  (void)fsync(place_.get());
  return {};
}

// Does nothing without a journal, so a second call is harmless. `place_` closes last because the
// unlink goes through it.
void InPlaceJournal::Finish() {
  if (!fd_) return;
  fd_.Close();
  unlinkat(place_.get(), name_.c_str(), 0);
  place_.Close();
}

// After a failure the journal and its descriptor are kept, so the call can be repeated; without a
// journal it gives EBADF.
int InPlaceJournal::PutBack(int file, int injected_error) {
  if (!fd_) return EBADF;
  const int error = Restore(fd_.get(), file, old_size_, injected_error);
  if (error == 0) Finish();
  return error;
}

// Looks only for a name, not at the journal's content, and never creates the state directory.
bool HasJournal(int directory, const std::string& base) {
  struct stat st;
  if (fstatat(directory, JournalNameFor(base).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (fstatat(directory, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  const FileDescriptor state = StateDirectory(false);
  // The name is built from `st` before the call writes over it.
  return state && fstatat(state.get(), StateNameFor(st).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The journal beside the file comes first and may be settled even when the file is gone. The one
// in the state directory is found through the file's present inode, so it needs a regular file
// there.
void SettleJournal(int directory, const std::string& base) {
  SettleOne(directory, JournalNameFor(base), directory, base);
  struct stat st;
  if (fstatat(directory, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  if (const FileDescriptor state = StateDirectory(false); state)
    SettleOne(state.get(), StateNameFor(st), directory, base);
}

}  // namespace posix
