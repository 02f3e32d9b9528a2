// What the run's encoding is chosen from, as each host reads its directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace posix {

// The names of the directory's entries as on disk (UTF-8), without . and
// ..; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& directory);

// A file's size; nothing when it cannot be told.
std::optional<uint64_t> FileSize(const std::string& path);

}  // namespace posix
