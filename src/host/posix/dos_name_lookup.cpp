#include "host/posix/dos_name_lookup.h"

#include <sys/stat.h>

#include <cerrno>

#include "host/posix/directory_names.h"

namespace posix {

std::string ResolveDosName(std::string_view name, DirectoryNames* names) {
  std::string path(name);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(directory.size());
  if (base.empty()) return path;
  // A name of the directory last read, while that reading still stands for
  // it, is found among its names without reading the directory again.
  const bool listed = names && directory.empty() && names->path() == "." && names->LastIsCurrent();
  const std::shared_ptr<const NameList> list =
      listed ? names->Last() : ReadNameList(directory.empty() ? "." : directory);
  if (!list) return path;
  const size_t found = list->FindWithoutCase(base);
  return found == NameList::kNone ? path : directory + list->names()[found];
}

}  // namespace posix
