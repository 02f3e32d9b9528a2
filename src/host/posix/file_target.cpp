/*
 * Walks from a name to its file one link at a time, holding the directory of the current step open
 * and looking up only the last component in it. FindTarget fills the target as it goes, so its
 * fields count only after success; Path then names the file through the held directory.
 */
#include "host/posix/file_target.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/posix/io_problem.h"

namespace posix {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr const char* kOwnDescriptors = "/proc/self/fd";

// The slash stays with the directory: "a/b" splits into "a/" and "b", "/x" into "/" and "x", and
// "x" into "" and "x".
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens `part` (a directory path, "" for `from` itself) relative to `from`.
int OpenDirectory(int from, const std::string& part) {
  return openat(from, part.empty() ? "." : part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::string FileTarget::Path() const {
  std::string held = std::string(kOwnDescriptors) + "/" + std::to_string(directory.get());
  if (access(kOwnDescriptors, X_OK) != 0) held = ".";  // no /proc: the current directory's form
  return held + "/" + base;
}

pc::IoStatus FindTarget(const std::string& name, FileTarget& target) {
  target = FileTarget{};
  std::string part = DirectoryPart(name);
  target.base = name.substr(part.size());
  target.directory.Reset(OpenDirectory(AT_FDCWD, part));
  if (!target.directory) return pc::IoStatus::Failure(Problem("cannot reach " + name, errno));
  std::vector<uid_t> link_owners;
  // Finding the file itself takes a turn too, so at most 39 links are followed.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (target.base.empty()) return pc::IoStatus::Failure(name + " is a directory");
    if (fstatat(target.directory.get(), target.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return pc::IoStatus::Failure(Problem("cannot reach " + name, errno));
      // A new file, made only under the name itself.
      if (!link_owners.empty()) return pc::IoStatus::Failure(name + " is a symbolic link to a missing file");
      return {};
    }
    if (!S_ISLNK(st.st_mode)) {
      // Judged once the end is known, against each link passed: a single foreign one refuses the
      // name.
      for (const uid_t owner : link_owners) {
        if (owner != geteuid() && owner != st.st_uid) {
          return pc::IoStatus::Failure(name + " is another user's link: not followed");
        }
      }
      target.exists = true;
      target.st = st;
      return {};
    }
    link_owners.push_back(st.st_uid);
    target.through_link = true;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlinkat(target.directory.get(), target.base.c_str(), link.data(), link.size());
    if (length < 0) return pc::IoStatus::Failure(Problem("cannot reach " + name, errno));
    // readlinkat cuts a long text short without an error, so a full buffer counts as too long.
    if (static_cast<size_t>(length) >= link.size())
      return pc::IoStatus::Failure(Problem("cannot reach " + name, ENAMETOOLONG));
    link.resize(static_cast<size_t>(length));
    part = DirectoryPart(link);
    target.base = link.substr(part.size());
    if (!part.empty()) {
      // Opened before Reset closes the old directory, because a relative link is resolved from
      // that one.
      const int next = OpenDirectory(link[0] == '/' ? AT_FDCWD : target.directory.get(), part);
      if (next < 0) {
        if (errno == ENOENT) return pc::IoStatus::Failure(name + " is a symbolic link to a missing file");
        return pc::IoStatus::Failure(Problem("cannot reach " + name, errno));
      }
      target.directory.Reset(next);
    }
  }
  return pc::IoStatus::Failure(Problem("cannot reach " + name, ELOOP));
}

}  // namespace posix
