// The file that a name stands for, found so that what was checked is what
// is used: the directory that holds it is held open, and the file is
// reached from there by its own name, never through a link again.
//
// Symbolic links are followed, relative to each link's own directory, but
// only where they cannot turn the user's writing onto a file the link's
// maker could not write: a link is followed when it belongs to the user
// running Quill, or when its owner also owns the file it leads to. A link
// that leads nowhere is never followed into a new file. So a link that
// another user planted in a directory of theirs never sends root's save
// into a file of root's, while a link a user made to a file of their own
// keeps working.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "host/posix/file_descriptor.h"
#include "pc/io_status.h"

namespace posix {

struct FileTarget {
  FileDescriptor directory;  // holds the file
  std::string base;          // the file's name in that directory
  bool exists = false;
  struct stat st {};  // of the file itself (never a link), when it exists
  bool through_link = false;

  // A path that reaches the file from the held directory: through
  // /proc/self/fd where there is one, so that no link on the way can have
  // been swapped since.
  std::string Path() const;
};

// Finds the file that `name` (a path of the program's, as the directory
// has it) stands for. Fails with a reason in a few words, `name` in it:
// a link to nothing, another user's link, too many links, an error.
pc::IoStatus FindTarget(const std::string& name, FileTarget& target);

}  // namespace posix
