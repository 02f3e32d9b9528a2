#include "host/posix/dos_name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace posix {

std::string ResolveDosName(std::string_view name) {
  std::string path(name);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(directory.size());
  if (base.empty()) return path;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
  if (!dir) return path;
  std::string found;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view candidate = entry->d_name;
    // Several case forms of one name: always the same one, whatever the
    // directory's order.
    if (SameDosName(candidate, base) && (found.empty() || candidate < found)) found = candidate;
  }
  return found.empty() ? path : directory + found;
}

}  // namespace posix
