/*
 * Answers DOS file calls out of the process's current directory. FindFirst takes the shared list
 * of names, keeps a search in a table and has Advance look for the first match; the state handed
 * back carries the search's id and the entry's index, from which FindNext goes on and
 * FindDetailsOf gets the full name and size. Calls that take a name resolve it through the same
 * shared names first, and failures of the system come back as DOS codes. Open files live in a map
 * from DOS handle to descriptor, which owns them.
 */
#include "host/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/posix/dos_error_map.h"
#include "host/posix/dos_name_lookup.h"
#include "host/posix/dos_time.h"
#include "host/posix/file_target.h"
#include "host/posix/find_state.h"
#include "host/posix/samba_dos_attribute.h"
#include "host/posix/stat_ahead.h"

namespace posix {

namespace {

namespace attr = pc::dos_attr;
// An entry with one of these bits is listed only when the search's mask has that bit too;
// read-only and archive never keep an entry out.
constexpr uint8_t kMaskedBits = attr::kHidden | attr::kSystem | attr::kDirectory;
// The directory bit is left out, so a stored attribute can neither turn a file into a directory
// nor the reverse.
constexpr uint16_t kStorable = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
constexpr uint16_t kFirstHandle = 5;  // after the five standard handles

bool IsDotName(std::string_view name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

// stored: Samba's DOS attribute of the entry, as read.
uint8_t AttributesOf(const std::string& name, const EntryStat& st, std::optional<uint16_t> stored) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.mode)) {
    attributes |= attr::kDirectory;
  } else if (!S_ISREG(st.mode) && !S_ISLNK(st.mode)) {
    // FIFOs, sockets and devices: listing or opening them is never useful.
    attributes |= attr::kSystem;
  }
  // A stored attribute decides read-only alone: a file of mode 0444 stored with just the archive
  // bit is not read-only here. The mode's owner write bit counts only where nothing is stored.
  if (stored) {
    attributes |= static_cast<uint8_t>(*stored & kStorable);
  } else if (S_ISREG(st.mode) && (st.mode & S_IWUSR) == 0) {
    attributes |= attr::kReadOnly;
  }
  if (IsDotName(name)) attributes |= attr::kHidden;
  return attributes;
}

// Only at the root does ".." lead back to the directory itself. A failing stat counts as not the
// root.
bool IsRootDirectory() {
  struct stat here, parent;
  return stat(".", &here) == 0 && stat("..", &parent) == 0 && here.st_dev == parent.st_dev &&
         here.st_ino == parent.st_ino;
}

}  // namespace

PosixFileSystem::~PosixFileSystem() = default;

const std::string& PosixFileSystem::Search::Name(size_t index) const {
  static const std::string kDots[] = {".", ".."};
  // With dots 2, index 2 is the list's first name; with dots 0, index 0 is.
  return index < dots ? kDots[index] : list->names()[index - dots];
}

pc::DosResult PosixFileSystem::FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) {
  Search search;
  search.list = names_.ForSearch();
  // errno is still the failed reading's here, so no other call may come between.
  if (!search.list) {
    if (errno == ENOENT) return {pc::dos_error::kPathNotFound};
    return ResultFromErrno(errno);
  }
  search.pattern = std::string(pattern);
  search.mask = attribute_mask;
  // DOS gives . and .. first in every directory but the root.
  if (!IsRootDirectory()) search.dots = 2;
  // One slot for each index, made before the search is kept, since Advance writes to its slot
  // without growing the vector.
  search.sizes.resize(search.Count());
  search.ahead = StatAhead::Start(names_.path(), search.list, search.pattern);

  // Kept before anything is matched, because the state Advance writes needs the id. A search that
  // finds nothing is forgotten at once and takes up no place in the table.
  const auto [id, kept] = searches_.Keep(std::move(search));
  pc::DosResult result = Advance(id, *kept, 0, out);
  if (!result.ok()) searches_.Forget(id);
  return result;
}

pc::DosResult PosixFileSystem::FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) {
  uint32_t id = 0, index = 0;
  Search* search = searches_.Find(state, id, index);
  if (!search) return {pc::dos_error::kNoMoreFiles};
  // The state holds the index of the entry last given, so the search resumes one past it.
  return Advance(id, *search, static_cast<size_t>(index) + 1, out);
}

bool PosixFileSystem::FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) {
  uint32_t id = 0, index = 0;
  Search* search = searches_.Find(state, id, index);
  // A size is there only for an entry that Advance has given out.
  if (!search || !search->sizes[index]) return false;
  out.name = search->Name(index);
  out.size = *search->sizes[index];
  return true;
}

pc::DosResult PosixFileSystem::Advance(uint32_t id, Search& search, size_t index, pc::FindData& out) {
  for (const size_t count = search.Count(); index < count; ++index) {
    const std::string& name = search.Name(index);
    if (!MatchesDosPattern(search.pattern, name)) continue;
    EntryStat st;
    std::optional<uint16_t> stored;
    // The entries stat'ed ahead follow the list, without the dots: index 2 after two dots is entry
    // 0. The dots themselves are stat'ed below.
    if (search.ahead && index >= search.dots) {
      const StatAhead::Entry& ahead = search.ahead->At(index - search.dots);
      if (!ahead.found) continue;  // gone since the directory was read
      st = ahead.stat;
      stored = ahead.marked ? ahead.dos_attribute : ReadDosAttribute(name);
    } else {
      if (!StatEntryAt(AT_FDCWD, name.c_str(), st)) continue;
      stored = ReadDosAttribute(name);
    }
    const uint8_t attributes = AttributesOf(name, st, stored);
    // Each masked bit must be allowed: a hidden directory is skipped when the mask has only the
    // directory bit, and listed when it has both.
    if (attributes & kMaskedBits & ~search.mask) continue;

    out = pc::FindData{};
    out.state = SearchState(id, static_cast<uint32_t>(index));
    out.attributes = attributes;
    // Entries of one second (files made at once) convert once.
    if (st.modified != stamped_ || !stamp_) stamp_ = DosTimestampOf(stamped_ = st.modified);
    const DosTimestamp stamp = *stamp_;
    out.date = stamp.date;
    out.time = stamp.time;
    const uint64_t size = S_ISDIR(st.mode) ? 0 : static_cast<uint64_t>(st.size);
    // DOS has 32 bits for a size, so a 5 GiB file shows 0xFFFFFFFF; the true size goes into the
    // search's sizes.
    out.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    // Twelve bytes hold an 8.3 name with its dot. A longer name is cut here, and FindDetailsOf
    // gives it whole.
    std::memcpy(out.name.data(), name.data(), std::min<size_t>(name.size(), 12));
    search.sizes[index] = size;
    return {};
  }
  search.ahead.reset();  // through: its thread is done
  return {pc::dos_error::kNoMoreFiles};
}

pc::DosResult PosixFileSystem::Open(std::string_view name, uint8_t access, uint16_t& handle) {
  const std::string path = ResolveDosName(name, &names_);
  // Only the low two bits of the access byte choose the mode: 0x42 gives 2, read and write. The
  // value 3 opens for reading.
  static constexpr int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDONLY};
  // Never blocks: a FIFO or a device opens at once (or fails).
  FileDescriptor fd(open(path.c_str(), kModes[access & 3] | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return ResultFromErrno(errno);
  struct stat st;
  // A directory opens for reading without an error, so it is turned away here; the descriptor
  // closes on return.
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {pc::dos_error::kAccessDenied};
  // The lowest free number is taken: with 5 and 7 in use, 6. Stopping at 0xFFFF keeps the number
  // from wrapping round to the standard handles.
  uint16_t number = kFirstHandle;
  while (handles_.count(number) && number != 0xFFFF) ++number;
  if (handles_.count(number)) return {pc::dos_error::kTooManyOpenFiles};
  handles_[number] = std::move(fd);
  handle = number;
  return {};
}

pc::DosResult PosixFileSystem::Close(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {pc::dos_error::kInvalidHandle};
  handles_.erase(it);  // closes the descriptor
  return {};
}

pc::DosResult PosixFileSystem::Delete(std::string_view name) {
  const std::string path = ResolveDosName(name, &names_);
  if (unlink(path.c_str()) != 0) return ResultFromErrno(errno);
  return {};
}

pc::DosResult PosixFileSystem::GetAttributes(std::string_view name, uint16_t& attributes) {
  const std::string path = ResolveDosName(name, &names_);
  EntryStat st;
  if (!StatEntryAt(AT_FDCWD, path.c_str(), st)) return ResultFromErrno(errno);
  attributes = AttributesOf(path, st, ReadDosAttribute(path));
  return {};
}

pc::DosResult PosixFileSystem::SetAttributes(std::string_view name, uint16_t attributes) {
  // Through a link only where a save would write through it, and on the
  // file found, never on one swapped in since.
  FileTarget target;
  if (!FindTarget(ResolveDosName(name, &names_), target)) return {pc::dos_error::kAccessDenied};
  if (!target.exists) return {pc::dos_error::kFileNotFound};
  const FileDescriptor fd(
      openat(target.directory.get(), target.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Bits that cannot be stored, the directory bit among them, are dropped without an error.
  if (fd) return ResultFromErrno(WriteDosAttributeTo(fd.get(), attributes & kStorable));
  if (errno != EACCES) return ResultFromErrno(errno);
  // A file the user may not read: by its name in the held directory.
  return ResultFromErrno(WriteDosAttribute(target.Path(), attributes & kStorable));
}

pc::DosResult PosixFileSystem::CurrentDirectory(uint8_t drive, std::string& path) {
  // Drives count from 1 here, with 0 for the current one, while kDriveZ counts from 0: Z is 26.
  if (drive != 0 && drive != kDriveZ + 1) return {pc::dos_error::kInvalidDrive};
  std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
  // A directory that vanished or cannot be reached has no path to give.
  if (!cwd || cwd.get()[0] != '/') return {pc::dos_error::kPathNotFound};
  // DOS wants the path without its leading separator: "/srv/data" becomes "srv\data", and the root
  // an empty path.
  path.assign(cwd.get() + 1);
  std::replace(path.begin(), path.end(), '/', '\\');
  // DOS callers have 64 bytes for the path, its closing zero included.
  if (path.size() > 63) path.resize(63);
  return {};
}

}  // namespace posix
