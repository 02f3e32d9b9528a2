// The directory as POSIX reads it: readdir, and the directory's change
// time from stat.
#include "host/posix/directory_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace posix {

namespace {

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

DirectoryStamp StampOf(const struct stat& st) {
  DirectoryStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.modified = Nanoseconds(st.st_mtim);
  stamp.changed = Nanoseconds(st.st_ctim);
  return stamp;
}

// A directory changed within this long before it was read may change again
// within the same tick of its file system's clock, unseen by its times.
constexpr int64_t kSettled = 2'000'000'000;

}  // namespace

std::shared_ptr<const NameList> ReadNameList(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return nullptr;
  // The stamp before the names: a change while they are read shows in it.
  struct stat st;
  DirectoryStamp stamp;
  if (fstat(dirfd(dir), &st) == 0) {
    stamp = StampOf(st);
    struct timespec now;
    stamp.settled = clock_gettime(CLOCK_REALTIME, &now) == 0 && Nanoseconds(now) - stamp.modified >= kSettled;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return std::make_shared<const NameList>(std::move(names), stamp);
}

bool StampHolds(const std::string& path, const DirectoryStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const DirectoryStamp now = StampOf(st);
  return now.device == stamp.device && now.inode == stamp.inode && now.modified == stamp.modified &&
         now.changed == stamp.changed;
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace posix
