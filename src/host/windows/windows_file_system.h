// The DOS file services on Windows' current directory: the search through
// the wide-character find functions with DOS attribute masks, the files'
// own DOS attributes (Windows keeps the very bits DOS had), Windows' error
// codes, which below 90 are DOS's own.
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/directory_names.h"
#include "host/posix/find_state.h"
#include "pc/file_system.h"

namespace windows {

// A Windows error as DOS reports it.
pc::DosResult ResultFromError(DWORD error);

class WindowsFileSystem : public pc::FileSystem {
 public:
  // Searches alive at once; a new one beyond them ends the oldest.
  static constexpr size_t kMaxSearches = posix::kMaxSearches;

  WindowsFileSystem() = default;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;
  ~WindowsFileSystem() override;

  pc::DosResult FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) override;
  pc::DosResult FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) override;
  bool FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) override;

  pc::DosResult Open(std::string_view name, uint8_t access, uint16_t& handle) override;
  pc::DosResult Close(uint16_t handle) override;
  pc::DosResult Delete(std::string_view name) override;
  pc::DosResult GetAttributes(std::string_view name, uint16_t& attributes) override;
  pc::DosResult SetAttributes(std::string_view name, uint16_t attributes) override;

  // The drive of the current directory; Z for one on a network share.
  uint8_t CurrentDrive() override;
  pc::DosResult CurrentDirectory(uint8_t drive, std::string& path) override;

  // The current directory's names as the last search read them, for the
  // run's encoding and the encoded text files.
  posix::DirectoryNames& names() { return names_; }

 private:
  struct Entry {
    std::string name;  // UTF-8
    uint8_t attributes = 0;
    uint64_t size = 0;
    FILETIME written{};
  };
  struct Search {
    std::string pattern;
    uint8_t mask = 0;
    std::vector<Entry> entries;  // ".", ".." first, then the directory's order
    size_t Count() const { return entries.size(); }
  };

  pc::DosResult Advance(uint32_t id, Search& search, size_t index, pc::FindData& out);

  posix::DirectoryNames names_;
  posix::SearchTable<Search> searches_;
  std::map<uint16_t, HANDLE> handles_;
};

}  // namespace windows
