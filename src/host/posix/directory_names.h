// A directory's names, read once and shared by everything of a run that
// needs them: the run's encoding is chosen from them, the file system's
// search lists them, a name is found among them without case, and the
// encoded text files match a file's lines to them. Each system reads its
// directory its own way (directory_names.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/posix/dos_name_lookup.h"

namespace posix {

// What a directory's change time was when it was read, as the system tells
// it; settled: it was then old enough that a change made at once after the
// reading gives it another value.
struct DirectoryStamp {
  uint64_t device = 0, inode = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds
  bool settled = false;
};

// One reading of a directory: the names of its entries as on disk (UTF-8),
// without . and .., in the directory's order.
class NameList {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  NameList() = default;
  explicit NameList(std::vector<std::string> names, DirectoryStamp stamp = {})
      : names_(std::move(names)), stamp_(stamp) {}
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  const std::vector<std::string>& names() const { return names_; }
  const DirectoryStamp& stamp() const { return stamp_; }
  // The index of the entry of that name, or kNone.
  size_t Find(std::string_view name) const;
  // The index of the entry that matches name but for the case of a..z (the
  // first in byte order where several do), or kNone.
  size_t FindWithoutCase(std::string_view name) const;

 private:
  std::vector<std::string> names_;
  DirectoryStamp stamp_;
  // Built at the first look-up of each kind: most readings need neither.
  mutable std::optional<std::unordered_map<std::string_view, size_t>> exact_;
  mutable std::optional<std::unordered_map<std::string_view, size_t, NameHash, NameEqual>> folded_;
};

// The reading of the directory at path (UTF-8); null, with errno (or
// Windows' last error) set, when it cannot be read. Per system.
std::shared_ptr<const NameList> ReadNameList(const std::string& path);
// True while the directory at path has the stamp (the same directory, not
// changed since); false where the system cannot tell. Per system.
bool StampHolds(const std::string& path, const DirectoryStamp& stamp);

// A directory's names as last read: one reading serves the run's encoding,
// the search that lists the directory next, and every look-up until the
// next search reads it again.
class DirectoryNames {
 public:
  explicit DirectoryNames(std::string path = ".") : path_(std::move(path)) {}
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  const std::string& path() const { return path_; }
  // The reading a search lists: the one made since the last search (the
  // one the run's encoding was chosen from), else a new one; null (errno
  // set) when the directory cannot be read.
  std::shared_ptr<const NameList> ForSearch();
  // The names as last read, read now when they never were; null when the
  // directory cannot be read.
  std::shared_ptr<const NameList> Last();
  // A search that reads the directory its own way (Windows' find data)
  // gives its names: the last reading from now on.
  void Searched(std::vector<std::string> names);
  // True while the last reading still stands for the directory: settled
  // when it was made, and the directory unchanged since.
  bool LastIsCurrent() const;

 private:
  std::string path_;
  std::shared_ptr<const NameList> last_;
  bool searched_ = false;  // a search has listed last_
};

// A file's size; nothing when it cannot be told.
std::optional<uint64_t> FileSize(const std::string& path);

}  // namespace posix
