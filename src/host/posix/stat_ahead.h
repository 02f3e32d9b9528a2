// A directory's entries stat'ed in a thread of their own, in the reading's
// order, ahead of the search that takes them one by one: the search waits
// only for an entry the thread has not reached yet. The thread reaches each
// entry through the directory it opened, whatever the process's current
// directory is meanwhile.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/directory_names.h"
#include "host/posix/file_descriptor.h"

namespace posix {

// What a listing takes of an entry's stat.
struct EntryStat {
  mode_t mode = 0;
  off_t size = 0;
  std::time_t modified = 0;
};

// stat of name in the directory (AT_FDCWD: the current one), following a
// link; a dangling link counts as a plain file of its own. False when the
// entry is gone.
bool StatEntryAt(int directory, const char* name, EntryStat& out);

class StatAhead {
 public:
  // Lists shorter than this are stat'ed by the search itself: a thread
  // would cost more than it saves.
  static constexpr size_t kFewest = 256;

  // The thread over the entries of list that match pattern (DOS wildcards),
  // through the directory path names; null where it cannot start.
  static std::unique_ptr<StatAhead> Start(const std::string& path, std::shared_ptr<const NameList> list,
                                          std::string pattern);
  ~StatAhead();  // stops the thread and waits for it
  StatAhead(const StatAhead&) = delete;
  StatAhead& operator=(const StatAhead&) = delete;

  // The stat of the list's entry at index (one that matches the pattern),
  // once the thread has it; false when the entry is gone.
  bool At(size_t index, EntryStat& out);

 private:
  StatAhead(FileDescriptor directory, std::shared_ptr<const NameList> list, std::string pattern);
  void Run();

  struct Entry {
    EntryStat stat;
    bool found = false;
  };
  FileDescriptor directory_;
  std::shared_ptr<const NameList> list_;
  std::string pattern_;
  std::vector<Entry> entries_;
  // How many entries from the first the thread is through with; waited
  // on by the search.
  std::atomic<uint32_t> done_{0};
  uint32_t seen_ = 0;  // what the search last read of done_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace posix
