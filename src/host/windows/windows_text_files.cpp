#include "host/windows/windows_text_files.h"

#include <algorithm>

#include "host/posix/temporary_names.h"
#include "host/windows/wide_text.h"
#include "text/content_hash.h"
#include "text/text_file_lines.h"

namespace windows {

namespace {

using pc::IoStatus;

constexpr size_t kChunk = 64 * 1024;
constexpr int kReadTries = 3;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (got == 0 || got >= length) return path;
  full.resize(got);
  return full;
}

// What the open file is now; false when Windows cannot tell.
bool TakeVersion(HANDLE file, FileVersion& version) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  version.exists = true;
  version.volume = info.dwVolumeSerialNumber;
  version.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  version.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  version.written = Ticks(info.ftLastWriteTime);
  version.changed = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
  return true;
}

// Reads up to size bytes: how many, 0 at the end, -1 on a failure.
std::ptrdiff_t ReadSome(HANDLE file, char* out, size_t size, DWORD& error) {
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(file, out, asked, &got, nullptr)) {
    error = GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

// The hash of the whole file and what it is, again while another
// program's write changes it under the reading; 0 or an error.
DWORD HashVersioned(HANDLE file, FileVersion& version) {
  std::string piece(kChunk, '\0');
  for (int attempt = 0;; ++attempt) {
    FileVersion before;
    if (!TakeVersion(file, before)) return GetLastError();
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return GetLastError();
    posix::ContentHash hash;
    for (;;) {
      DWORD error = 0;
      const std::ptrdiff_t got = ReadSome(file, piece.data(), piece.size(), error);
      if (got < 0) return error;
      if (got == 0) break;
      hash.Add(std::string_view(piece.data(), static_cast<size_t>(got)));
    }
    if (!TakeVersion(file, version)) return GetLastError();
    version.hash = hash.Value();
    before.hash = version.hash;
    if (before == version || attempt + 1 >= kReadTries) return 0;
  }
}

}  // namespace

WindowsTextFiles::~WindowsTextFiles() {
  ReleaseRead();
  DiscardWrite();
}

// --- Reading -----------------------------------------------------------------

void WindowsTextFiles::ReleaseRead() {
  reader_.Release();
  if (read_handle_ != INVALID_HANDLE_VALUE) CloseHandle(read_handle_);
  read_handle_ = INVALID_HANDLE_VALUE;
}

void WindowsTextFiles::FinishRead() {
  // The rest of the file goes into the hash, so a save can tell the file
  // it read from any other.
  uint64_t hash = 0;
  if (reader_.active() && reader_.Finish(hash)) {
    read_version_ = reading_version_;
    read_version_->hash = hash;
  }
  ReleaseRead();
}

pc::IoStatus WindowsTextFiles::OpenRead(std::string_view name) {
  FinishRead();
  read_name_ = std::string(name);
  read_version_.reset();
  read_marked_ = false;
  const std::string cannot = read_name_ + " cannot be read";
  // Others may go on writing, renaming and removing it meanwhile: the save
  // finds out.
  HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Nothing there: a save expects nothing.
    if (error == ERROR_FILE_NOT_FOUND) read_version_ = FileVersion{};
    return pc::IoStatus::Failure(Problem(cannot, error));
  }
  read_handle_ = file;
  reading_version_ = FileVersion{};
  if (!TakeVersion(file, reading_version_)) {
    const DWORD error = GetLastError();
    ReleaseRead();
    return pc::IoStatus::Failure(Problem(cannot, error));
  }
  auto source = [file, cannot](char* out, size_t size, std::string& why) -> std::ptrdiff_t {
    DWORD error = 0;
    const std::ptrdiff_t got = ReadSome(file, out, size, error);
    if (got < 0) why = Problem(cannot, error);
    return got;
  };
  // A file that cannot be read at all says so here.
  if (!reader_.Start(reading_version_.size, source)) {
    pc::IoStatus failed = pc::IoStatus::Failure(reader_.failure());
    ReleaseRead();
    return failed;
  }
  read_marked_ = reader_.marked();
  return {};
}

// --- Writing -----------------------------------------------------------------

void WindowsTextFiles::DiscardWrite() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (!temporary_.empty()) DeleteFileW(Wide(temporary_).c_str());
  temporary_.clear();
  writing_ = false;
  std::string().swap(buffer_);
  write_status_ = {};
}

pc::IoStatus WindowsTextFiles::FailWrite(std::string reason) {
  DiscardWrite();
  return pc::IoStatus::Failure(std::move(reason));
}

pc::IoStatus WindowsTextFiles::CreateTemporary(DWORD attributes) {
  const std::string stem = posix::TemporaryStemFor(directory_, name_.substr(directory_.size()));
  DWORD error = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = stem + posix::RandomTemporaryTail(random_);
    // Shared with no one while it is written: a later save cannot take it
    // for a leftover and remove it.
    HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      temporary_ = std::move(name);
      return {};
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return FailWrite(Problem("cannot create a file here", error));
}

// Temporary files of earlier saves that were killed: one that a running
// save holds cannot be removed, and stays.
void WindowsTextFiles::RemoveLeftovers() const {
  const std::string base = name_.substr(directory_.size());
  const std::string own = temporary_.substr(directory_.size());
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(directory_ + "*.quill-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Utf8(found.cFileName);
    if (name == own || !posix::IsTemporaryNameFor(name, base)) continue;
    const std::wstring path = Wide(directory_ + name);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(path.c_str())) SetFileAttributesW(path.c_str(), found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

pc::IoStatus WindowsTextFiles::OpenWrite(std::string_view name) {
  DiscardWrite();
  changed_since_read_ = false;
  name_ = std::string(name);
  directory_ = DirectoryOf(name_);
  mark_pending_ = read_marked_ && read_name_ == name_;
  const DWORD attributes = GetFileAttributesW(Wide(name_).c_str());
  target_exists_ = attributes != INVALID_FILE_ATTRIBUTES;
  if (!target_exists_) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return FailWrite(Problem("cannot write " + name_, error));
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return FailWrite(name_ + " is a directory");
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    return FailWrite(name_ + " is read-only");
  }
  // The new file is hidden from the start (and keeps the old file's marks),
  // so that it is never seen unhidden, nor in a listing while it is written.
  const DWORD kept = target_exists_
                         ? attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE)
                         : FILE_ATTRIBUTE_ARCHIVE;
  if (pc::IoStatus created = CreateTemporary(kept | FILE_ATTRIBUTE_HIDDEN); !created) return created;
  RemoveLeftovers();
  writing_ = true;
  return {};
}

bool WindowsTextFiles::Flush() {
  size_t written = 0;
  while (written < buffer_.size()) {
    DWORD put = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(buffer_.size() - written, 1u << 30));
    if (!WriteFile(handle_, buffer_.data() + written, asked, &put, nullptr)) {
      write_status_ = pc::IoStatus::Failure(Problem("cannot write the new file", GetLastError()));
      return false;
    }
    written += put;
  }
  buffer_.clear();
  return true;
}

pc::IoStatus WindowsTextFiles::Append(std::string_view bytes, std::string_view end) {
  if (!writing_ && write_status_.ok()) write_status_ = pc::IoStatus::Failure("no file is open for writing");
  if (write_status_.ok()) {
    if (mark_pending_) buffer_.append(posix::kBom);
    mark_pending_ = false;
    buffer_.append(bytes);
    buffer_.append(end);
    if (buffer_.size() < kChunk || Flush()) return {};
  }
  return write_status_;
}

pc::IoStatus WindowsTextFiles::WriteLine(std::string_view text, std::string_view end, pc::LineNumber) {
  return Append(text, end);
}

pc::IoStatus WindowsTextFiles::WriteBytes(std::string_view bytes) { return Append(bytes, {}); }

pc::IoStatus WindowsTextFiles::StillAsRead() {
  if (!read_version_ || read_name_ != name_) return {};
  HANDLE file = CreateFileW(Wide(name_).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Vanished (or still absent): written anew.
    if (error == ERROR_FILE_NOT_FOUND) return {};
    return FailWrite(Problem(name_ + " cannot be read again", error));
  }
  bool unchanged = false;
  FileVersion now;
  if (read_version_->exists && TakeVersion(file, now)) {
    now.hash = read_version_->hash;
    // Equal times may hide a change on a file system with coarse ones.
    unchanged = now == *read_version_ && HashVersioned(file, now) == 0 && now == *read_version_;
  }
  CloseHandle(file);
  if (!unchanged) {
    changed_since_read_ = true;
    return FailWrite(name_ + " was changed by another program");
  }
  return {};
}

pc::IoStatus WindowsTextFiles::Replace() {
  if (!Flush()) return FailWrite(write_status_.reason());
  if (!FlushFileBuffers(handle_)) return FailWrite(Problem("cannot flush the new file", GetLastError()));
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  // The check is as close to the replacement as it can be: what another
  // program writes between the two is lost.
  if (pc::IoStatus unchanged = StillAsRead(); !unchanged) return unchanged;
  // ReplaceFileW takes whole paths.
  const std::wstring target = FullPath(Wide(name_)), replacement = FullPath(Wide(temporary_));
  BOOL done = FALSE;
  DWORD error = 0;
  if (target_exists_) {
    // The old file's ACL, streams, attributes and times of creation stay.
    done =
        ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    error = done ? 0 : GetLastError();
    // It vanished meanwhile: written anew.
    if (!done && error == ERROR_FILE_NOT_FOUND) target_exists_ = false;
  }
  if (!target_exists_) {
    // Never over a file that another program made meanwhile.
    done = MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    error = done ? 0 : GetLastError();
    if (!done && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      changed_since_read_ = true;
      return FailWrite(name_ + " was made by another program meanwhile");
    }
  }
  if (!done) return FailWrite(Problem("cannot replace " + name_, error));
  temporary_.clear();
  DiscardWrite();
  return {};
}

pc::IoStatus WindowsTextFiles::CloseAll() {
  FinishRead();
  if (!writing_) {
    write_status_ = {};
    return {};
  }
  if (!write_status_.ok()) return FailWrite(write_status_.reason());
  return Replace();
}

}  // namespace windows
