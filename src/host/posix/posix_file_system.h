// The DOS file services on the process's current directory: drive Z, the
// search with DOS attribute masks, Samba's DOS attributes, DOS error codes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/directory_names.h"
#include "host/posix/dos_time.h"
#include "host/posix/file_descriptor.h"
#include "host/posix/find_state.h"
#include "host/posix/stat_ahead.h"
#include "pc/file_system.h"

namespace posix {

class PosixFileSystem : public pc::FileSystem {
 public:
  // Searches alive at once; a new one beyond them ends the oldest.
  static constexpr size_t kMaxSearches = posix::kMaxSearches;
  static constexpr uint8_t kDriveZ = 25;

  PosixFileSystem() = default;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;

  pc::DosResult FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) override;
  pc::DosResult FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) override;
  bool FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) override;

  pc::DosResult Open(std::string_view name, uint8_t access, uint16_t& handle) override;
  pc::DosResult Close(uint16_t handle) override;
  pc::DosResult Delete(std::string_view name) override;
  pc::DosResult GetAttributes(std::string_view name, uint16_t& attributes) override;
  pc::DosResult SetAttributes(std::string_view name, uint16_t attributes) override;

  uint8_t CurrentDrive() override { return kDriveZ; }
  pc::DosResult CurrentDirectory(uint8_t drive, std::string& path) override;

  // The current directory's names as the last search read them (or the
  // reading the next search lists): shared with the run's encoding, the
  // text files and the encoded layers, and where a name is found without
  // case.
  DirectoryNames& names() { return names_; }

 private:
  struct Search {
    std::string pattern;
    uint8_t mask = 0;
    size_t dots = 0;                       // ".", ".." first (2), in every directory but the root
    std::shared_ptr<const NameList> list;  // then the directory's names, in its order
    size_t Count() const { return dots + list->names().size(); }
    const std::string& Name(size_t index) const;
    std::vector<std::optional<uint64_t>> sizes;  // the true size of each entry found
    std::unique_ptr<StatAhead> ahead;            // the list's entries stat'ed ahead, for a long one
  };

  // The first entry from index on that the search takes.
  pc::DosResult Advance(uint32_t id, Search& search, size_t index, pc::FindData& out);

  DirectoryNames names_;
  SearchTable<Search> searches_;
  std::time_t stamped_ = 0;  // the modification time last converted, and its DOS form
  std::optional<DosTimestamp> stamp_;
  std::map<uint16_t, FileDescriptor> handles_;  // DOS handle -> descriptor
};

}  // namespace posix
