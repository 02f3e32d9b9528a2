/*
 * Serves DOS file calls on the process's current directory. FindFirst reads the whole directory
 * into a Search kept in searches_, and hands back a state holding the search's id and an entry's
 * index; FindNext goes on from there through Advance. Open files are in handles_, from DOS handle
 * number to Windows handle, until Close or the destructor closes them. Windows error codes become
 * DOS results in ResultFromError.
 */
#include "host/windows/windows_file_system.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cwctype>

#include "host/posix/dos_error_map.h"
#include "host/posix/dos_name_lookup.h"
#include "host/posix/dos_time.h"
#include "host/posix/find_state.h"
#include "host/windows/wide_text.h"

namespace windows {

namespace {

namespace attr = pc::dos_attr;
// An entry with one of these bits is found only if the search's mask has that bit too; read-only
// and archive hide nothing.
constexpr uint8_t kMaskedBits = attr::kHidden | attr::kSystem | attr::kDirectory;
constexpr uint8_t kDosBits = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kDirectory | attr::kArchive;
// The directory bit is left out because SetFileAttributesW cannot set it.
constexpr uint16_t kStorable = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
constexpr uint16_t kFirstHandle = 5;  // after the five standard handles
constexpr uint8_t kDriveZ = 25;

// 100-nanosecond steps from 1601 to 1970.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ull;

std::time_t UnixTime(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The subtraction is unsigned and would wrap for a time before 1970, so such times become 0.
  if (ticks < kUnixEpochInFileTime) return 0;
  return static_cast<std::time_t>((ticks - kUnixEpochInFileTime) / 10000000ull);
}

// The current directory, with \\?\ and its drive; empty when it cannot be told.
std::wstring CurrentPath() {
  // Asked with no buffer, Windows returns the size with the ending null; the second call returns
  // the length without it. So got >= length means that the directory changed to a longer one in
  // between.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, path.data());
  if (got == 0 || got >= length) return {};
  path.resize(got);
  return path;
}

// True for "C:\" and "C:", false for "C:\DOS", a share's path or an empty string.
bool IsRootDirectory(const std::wstring& path) { return path.size() <= 3 && path.size() >= 2 && path[1] == L':'; }

}  // namespace

// The switch must come before the range test below: ERROR_OUTOFMEMORY is 14, under
// ERROR_INVALID_DRIVE (15), and would otherwise pass through as its own number.
pc::DosResult ResultFromError(DWORD error) {
  namespace e = pc::dos_error;
  switch (error) {
    case ERROR_SUCCESS: return {};
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return {e::kPathNotFound};
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return {e::kDiskFull};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return {e::kInsufficientMemory};
    // DOS's device errors go through INT 24h.
    case ERROR_WRITE_PROTECT: return {e::kWriteProtect, posix::critical::kWriteProtect};
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND: return {e::kAccessDenied, posix::critical::kGeneralFailure};
    default: break;
  }
  // The codes DOS has itself are Windows' first ones.
  if (error <= ERROR_INVALID_DRIVE || error == ERROR_NO_MORE_FILES) return {static_cast<uint16_t>(error)};
  // Whatever is left, a sharing violation (32) for one, counts as access denied.
  return {e::kAccessDenied};
}

WindowsFileSystem::~WindowsFileSystem() {
  for (auto& [number, handle] : handles_) CloseHandle(handle);
}

// Windows is asked for "*" and the DOS pattern is applied later, in Advance. That way names_ gets
// the whole directory, and later steps walk a fixed list that files created or deleted meanwhile
// do not disturb.
pc::DosResult WindowsFileSystem::FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) {
  WIN32_FIND_DATAW found;
  HANDLE handle =
      FindFirstFileExW(L"*", FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A root directory has no . or .. entries, so an empty one finds nothing at all; for DOS that
    // is the end of the search.
    return error == ERROR_FILE_NOT_FOUND ? pc::DosResult{pc::dos_error::kNoMoreFiles} : ResultFromError(error);
  }
  Search search;
  search.pattern = std::string(pattern);
  search.mask = attribute_mask;
  // DOS gives . and .. first in every directory but the root.
  const std::wstring here = CurrentPath();
  const bool root = IsRootDirectory(here);
  if (!root) {
    // These two hold indices 0 and 1 whatever order Windows lists them in; the loop below only
    // fills in their times.
    search.entries.push_back({".", attr::kDirectory, 0, {}});
    search.entries.push_back({"..", attr::kDirectory, 0, {}});
  }
  do {
    const std::wstring_view name = found.cFileName;
    Entry entry;
    entry.attributes = static_cast<uint8_t>(found.dwFileAttributes & kDosBits);
    entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? 0
                     : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.written = found.ftLastWriteTime;
    if (name == L"." || name == L"..") {
      if (root) continue;
      search.entries[name == L"." ? 0 : 1].written = found.ftLastWriteTime;
      continue;
    }
    entry.name = Utf8(name);
    search.entries.push_back(std::move(entry));
  } while (FindNextFileW(handle, &found));
  // Read before FindClose, which may change the last error. Any reason but ERROR_NO_MORE_FILES
  // means the list is incomplete, and it is given up.
  const DWORD error = GetLastError();
  FindClose(handle);
  if (error != ERROR_NO_MORE_FILES) return ResultFromError(error);
  std::vector<std::string> names;
  names.reserve(search.entries.size());
  // Starts past . and .. so that names_ receives real names only.
  for (size_t i = root ? 0 : 2; i < search.entries.size(); ++i) names.push_back(search.entries[i].name);
  names_.Searched(std::move(names));

  const auto [id, kept] = searches_.Keep(std::move(search));
  // The search is kept first because Advance writes its id into the state. With no match the
  // caller has no state to continue from, so the search is forgotten and frees its place.
  pc::DosResult result = Advance(id, *kept, 0, out);
  if (!result.ok()) searches_.Forget(id);
  return result;
}

pc::DosResult WindowsFileSystem::FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) {
  uint32_t id = 0, index = 0;
  Search* search = searches_.Find(state, id, index);
  // A search that is no longer kept ends like one that ran out.
  if (!search) return {pc::dos_error::kNoMoreFiles};
  return Advance(id, *search, static_cast<size_t>(index) + 1, out);
}

// Takes name and size from the kept entry itself, before the cuts to 12 bytes and 32 bits that
// Advance makes.
bool WindowsFileSystem::FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) {
  uint32_t id = 0, index = 0;
  Search* search = searches_.Find(state, id, index);
  if (!search) return false;
  out.name = search->entries[index].name;
  out.size = search->entries[index].size;
  return true;
}

// Scans from index to the first entry that passes both pattern and mask, and records its index in
// the state; out stays untouched when none does.
pc::DosResult WindowsFileSystem::Advance(uint32_t id, Search& search, size_t index, pc::FindData& out) {
  for (; index < search.entries.size(); ++index) {
    const Entry& entry = search.entries[index];
    if (!posix::MatchesDosPattern(search.pattern, entry.name)) continue;
    // Each masked bit must be asked for: a hidden directory is skipped when the mask has only the
    // directory bit.
    if (entry.attributes & kMaskedBits & ~search.mask) continue;
    out = pc::FindData{};
    out.state = posix::SearchState(id, static_cast<uint32_t>(index));
    out.attributes = entry.attributes;
    const posix::DosTimestamp stamp = posix::DosTimestampOf(UnixTime(entry.written));
    out.date = stamp.date;
    out.time = stamp.time;
    // A file of 5 GB shows as 0xFFFFFFFF rather than as its size modulo 4 GB.
    out.size = static_cast<uint32_t>(std::min<uint64_t>(entry.size, 0xFFFFFFFFu));
    // Twelve bytes hold an 8.3 name with its dot.
    std::memcpy(out.name.data(), entry.name.data(), std::min<size_t>(entry.name.size(), 12));
    return {};
  }
  return {pc::dos_error::kNoMoreFiles};
}

pc::DosResult WindowsFileSystem::Open(std::string_view name, uint8_t access, uint16_t& handle) {
  // Only the low two bits of access choose the mode, and 3 opens for reading.
  static constexpr DWORD kModes[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, GENERIC_READ};
  HANDLE file = CreateFileW(Wide(name).c_str(), kModes[access & 3], FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ResultFromError(GetLastError());
  // Takes the lowest free number, so closed ones are used again. The search halts at 0xFFFF
  // instead of wrapping to 0, and the test after it tells whether that last number is free.
  uint16_t number = kFirstHandle;
  while (handles_.count(number) && number != 0xFFFF) ++number;
  if (handles_.count(number)) {
    CloseHandle(file);
    return {pc::dos_error::kTooManyOpenFiles};
  }
  handles_[number] = file;
  handle = number;
  return {};
}

pc::DosResult WindowsFileSystem::Close(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {pc::dos_error::kInvalidHandle};
  CloseHandle(it->second);
  handles_.erase(it);
  return {};
}

pc::DosResult WindowsFileSystem::Delete(std::string_view name) {
  if (!DeleteFileW(Wide(name).c_str())) return ResultFromError(GetLastError());
  return {};
}

pc::DosResult WindowsFileSystem::GetAttributes(std::string_view name, uint16_t& attributes) {
  const DWORD found = GetFileAttributesW(Wide(name).c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return ResultFromError(GetLastError());
  attributes = static_cast<uint16_t>(found & kDosBits);
  return {};
}

pc::DosResult WindowsFileSystem::SetAttributes(std::string_view name, uint16_t attributes) {
  const DWORD bits = attributes & kStorable;
  // Clearing every attribute needs FILE_ATTRIBUTE_NORMAL, Windows' value for a file with none.
  if (!SetFileAttributesW(Wide(name).c_str(), bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL)) {
    return ResultFromError(GetLastError());
  }
  return {};
}

// Counts from A as 0, so C: is 2; a path without a drive letter, or one that cannot be read, gives
// Z.
uint8_t WindowsFileSystem::CurrentDrive() {
  const std::wstring path = CurrentPath();
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) {
    return static_cast<uint8_t>(std::towupper(path[0]) - L'A');
  }
  return kDriveZ;
}

pc::DosResult WindowsFileSystem::CurrentDirectory(uint8_t drive, std::string& path) {
  // Here 0 means the current drive and 1 means A: on C:, only 0 and 3 are accepted.
  if (drive != 0 && drive != CurrentDrive() + 1) return {pc::dos_error::kInvalidDrive};
  const std::wstring here = CurrentPath();
  if (here.empty()) return {pc::dos_error::kPathNotFound};
  // Without the drive (C:\) or the share (\\server\share\).
  size_t start = 0;
  if (here.size() >= 3 && here[1] == L':') {
    start = 3;
  } else if (here.starts_with(L"\\\\")) {
    // The inner find stops at the backslash after the server, the outer at the one after the
    // share: \\server\share\dir leaves "dir", and \\server\share leaves nothing.
    start = here.find(L'\\', here.find(L'\\', 2) + 1);
    start = start == std::wstring::npos ? here.size() : start + 1;
  }
  path = Utf8(std::wstring_view(here).substr(std::min(start, here.size())));
  // DOS returns this path in 64 bytes, the ending zero included.
  if (path.size() > 63) path.resize(63);
  return {};
}

}  // namespace windows
