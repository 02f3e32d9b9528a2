// A directory's entries stat'ed, and their hidden marks read, by threads of
// their own in the reading's order, ahead of the search that takes them one
// by one: the search waits only for an entry no thread has reached yet. The
// threads reach each entry through the directory as it was when the search
// began, whatever the process's current directory is meanwhile.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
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
  // Lists shorter than this are stat'ed by the search itself: threads
  // would cost more than they save.
  static constexpr size_t kFewest = 256;

  // The threads over the entries of list that match pattern (DOS
  // wildcards), through the directory path names; null where none can
  // start.
  static std::unique_ptr<StatAhead> Start(const std::string& path, std::shared_ptr<const NameList> list,
                                          std::string pattern);
  ~StatAhead();  // stops the threads and waits for them
  StatAhead(const StatAhead&) = delete;
  StatAhead& operator=(const StatAhead&) = delete;

  struct Entry {
    EntryStat stat;
    bool found = false;  // false: gone since the directory was read
    // Samba's DOS attribute, where the thread read it (marked): else the
    // search reads it itself.
    bool marked = false;
    std::optional<uint16_t> dos_attribute;
  };
  // The list's entry at index (one that matches the pattern), once its
  // thread has it.
  const Entry& At(size_t index);

 private:
  // The entries go to the threads in turn, a run of this many each.
  static constexpr size_t kRun = 64;
  // Threads at most: one for each processor but the search's own, up to
  // this many.
  static constexpr size_t kMostThreads = 4;

  StatAhead(FileDescriptor directory, std::shared_ptr<const NameList> list, std::string pattern);
  void Run(size_t thread);

  struct Progress {
    // How far the thread is through its runs: every entry of its own
    // before this index is done. Waited on by the search.
    alignas(64) std::atomic<uint32_t> done{0};
  };
  FileDescriptor directory_;
  std::shared_ptr<const NameList> list_;
  std::string pattern_;
  std::vector<Entry> entries_;
  Progress progress_[kMostThreads];
  uint32_t seen_[kMostThreads] = {};  // what the search last read of each thread's progress
  size_t thread_count_ = 1;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace posix
