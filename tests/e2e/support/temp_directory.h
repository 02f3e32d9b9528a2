// A fresh directory for one run of the program: files with given bytes and
// times, a descript.ion, and what is on disk afterwards (bytes, times and
// the Samba DOS attribute) to compare with what was there before.
#pragma once
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/scratch_directory.h"

namespace e2e {

// Seconds since the epoch of a local date and time.
std::time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct EntryState {
  enum Kind { kFile, kDirectory, kOther } kind = kOther;
  std::string bytes;  // files only
  std::filesystem::perms perms{};
  long long mtime_ns = 0;
  std::optional<std::string> dos_attribute;  // user.DOSATTRIB exactly as stored
  bool operator==(const EntryState&) const = default;
};
void PrintTo(const EntryState& state, std::ostream* out);

// Every entry of the directory, subdirectories' contents not included.
using DirectorySnapshot = std::map<std::string, EntryState>;

class TempDirectory {
 public:
  TempDirectory() = default;
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return scratch_.path(); }
  std::string str() const { return path().string(); }

  void AddFile(const std::string& name, std::string_view bytes, std::optional<std::time_t> mtime = std::nullopt);
  void AddDirectory(const std::string& name, std::optional<std::time_t> mtime = std::nullopt);
  // descript.ion, hidden as Samba marks it unless `dos_attribute` is nullopt.
  void AddDescriptions(std::string_view bytes, std::optional<std::string> dos_attribute = std::string("0x2", 4));
  // Raw value, e.g. std::string("0x22", 5) with its NUL.
  void SetDosAttribute(const std::string& name, const std::string& value);

  std::optional<std::string> ReadFile(const std::string& name) const;
  std::optional<std::string> DosAttribute(const std::string& name) const;
  DirectorySnapshot Snapshot() const;

 private:
  quill_test::ScratchDirectory scratch_{"quill-e2e."};
};

}  // namespace e2e
