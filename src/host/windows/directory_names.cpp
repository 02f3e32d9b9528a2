// The directory as Windows reads it: the wide-character find functions.
#include "host/posix/directory_names.h"

#include <windows.h>

#include "host/windows/wide_text.h"

namespace posix {

std::shared_ptr<const NameList> ReadNameList(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(windows::Wide(path + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  std::vector<std::string> names;
  do {
    std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(windows::Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return std::make_shared<const NameList>(std::move(names));
}

// Windows finds a name without case itself: no look-up depends on a stamp.
bool StampHolds(const std::string&, const DirectoryStamp&) { return false; }

std::optional<uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(windows::Wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace posix
