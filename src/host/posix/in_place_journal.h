// A file written in place (one with other hard links, another user's, or
// one in a directory that takes no new files) is overwritten where it
// stands, which no rename makes atomic. So that a save killed or failing
// midway never leaves half a file, a whole copy of the old content goes
// first into a journal, flushed before the first byte of the file changes,
// and the journal goes once the new content is whole and flushed. A journal
// still there when the file is next read or saved tells of a save that
// stopped: a file that then holds neither its old content nor the new one
// whole gets the old one back.
//
// The journal stands beside the file as ".<name>.quill-old"; where the
// directory takes no new files, in the user's state directory
// ($XDG_STATE_HOME/quill, else ~/.local/state/quill) as
// "<device>-<inode>.quill-old". Its header names the file (device and
// inode) and the sizes and hashes of the old and the new content, and is
// written last, so that a journal cut short is never taken for one. Only a
// journal of the running user's (or root's) is ever put back.
#pragma once
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host/posix/file_descriptor.h"
#include "pc/io_status.h"

namespace posix {

// The journal's name beside the file `base`.
std::string JournalNameFor(std::string_view base);

class InPlaceJournal {
 public:
  InPlaceJournal() = default;
  InPlaceJournal(const InPlaceJournal&) = delete;
  InPlaceJournal& operator=(const InPlaceJournal&) = delete;

  // Copies the content of `file` (open for reading; `st` its fstat) into a
  // new journal beside `base` in `directory`, or in the state directory
  // where that directory takes none, and flushes it. `new_content` is what
  // the file is about to take. `shown` names the file in a reason.
  pc::IoStatus Begin(int directory, const std::string& base, int file, const struct stat& st,
                     std::string_view new_content, const std::string& shown, int injected_error = 0);
  // The new content is whole and flushed: the journal goes.
  void Finish();
  // The overwrite failed: the old content goes back into `file` and the
  // journal goes. 0, or the errno that kept it (the journal then stays for
  // the next reading or save).
  int PutBack(int file, int injected_error = 0);
  bool begun() const { return fd_.valid(); }

 private:
  FileDescriptor place_;  // the directory that holds the journal
  std::string name_;
  FileDescriptor fd_;
  uint64_t old_size_ = 0;
};

// Whether a journal of `base` in `directory` may be there to settle.
bool HasJournal(int directory, const std::string& base);

// Settles a journal that a stopped save of `base` in `directory` left:
// the file gets its old content back unless it holds the old or the new
// content whole; the journal then goes. Nothing when there is none. The
// caller holds the directory's save lock.
void SettleJournal(int directory, const std::string& base);

}  // namespace posix
