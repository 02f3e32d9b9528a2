#include "host/posix/stat_ahead.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "host/posix/dos_name_lookup.h"
#include "host/posix/samba_dos_attribute.h"
#include "text/signals_held.h"

namespace posix {

bool StatEntryAt(int directory, const char* name, EntryStat& out) {
  struct stat st;
  if (fstatat(directory, name, &st, 0) != 0 &&
      (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)))
    return false;
  out.mode = st.st_mode;
  out.size = st.st_size;
  out.modified = st.st_mtime;
  return true;
}

StatAhead::StatAhead(FileDescriptor directory, std::shared_ptr<const NameList> list, std::string pattern)
    : directory_(std::move(directory)), list_(std::move(list)), pattern_(std::move(pattern)) {
  entries_.resize(list_->names().size());
}

std::unique_ptr<StatAhead> StatAhead::Start(const std::string& path, std::shared_ptr<const NameList> list,
                                            std::string pattern) {
  if (!list || list->names().size() < kFewest || list->names().size() >= std::numeric_limits<uint32_t>::max())
    return nullptr;
  FileDescriptor directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return nullptr;
  std::unique_ptr<StatAhead> ahead(new StatAhead(std::move(directory), std::move(list), std::move(pattern)));
  // The threads take no signal: they stay the main thread's, held where it
  // holds them.
  const SignalsHeld held;
  const size_t processors = std::thread::hardware_concurrency();
  ahead->thread_count_ = std::clamp<size_t>(processors > 1 ? processors - 1 : 1, 1, kMostThreads);
  try {
    for (size_t thread = 0; thread < ahead->thread_count_; ++thread)
      ahead->threads_.emplace_back([raw = ahead.get(), thread] { raw->Run(thread); });
  } catch (const std::system_error&) {
    // Fewer threads to be had: the entries of one that did not start are
    // the search's own.
  }
  if (ahead->threads_.size() < ahead->thread_count_) return nullptr;  // its destructor stops those that started
  return ahead;
}

StatAhead::~StatAhead() {
  stop_.store(true, std::memory_order_relaxed);
  for (std::thread& thread : threads_) thread.join();
}

void StatAhead::Run(size_t thread) {
  // The hidden mark is read by the entry's name: in a directory of the
  // thread's own (the process's may change meanwhile), where it can have
  // one; else the search reads it.
  bool marks = false;
#ifdef __linux__
  marks = unshare(CLONE_FS) == 0 && fchdir(directory_.get()) == 0;
#endif
  const std::vector<std::string>& names = list_->names();
  const size_t count = names.size();
  std::atomic<uint32_t>& done = progress_[thread].done;
  for (size_t first = thread * kRun; first < count; first += thread_count_ * kRun) {
    const size_t end = std::min(count, first + kRun);
    for (size_t i = first; i < end; ++i) {
      if (stop_.load(std::memory_order_relaxed)) return;
      // The names the search passes over are not looked at at all.
      Entry& entry = entries_[i];
      if (MatchesDosPattern(pattern_, names[i])) {
        entry.found = StatEntryAt(directory_.get(), names[i].c_str(), entry.stat);
        if (entry.found && marks) {
          entry.dos_attribute = ReadDosAttribute(names[i]);
          entry.marked = true;
        }
      }
      done.store(static_cast<uint32_t>(i + 1), std::memory_order_release);
    }
    // Told once a run, so that a wait costs a wake-up only now and then.
    done.notify_all();
  }
  done.store(static_cast<uint32_t>(count), std::memory_order_release);
  done.notify_all();
}

const StatAhead::Entry& StatAhead::At(size_t index) {
  const size_t thread = index / kRun % thread_count_;
  std::atomic<uint32_t>& done = progress_[thread].done;
  // The progress last seen first: the thread's own cache line is read only
  // where the search has caught up with it.
  uint32_t& seen = seen_[thread];
  while (seen <= index) {
    seen = done.load(std::memory_order_acquire);
    if (seen <= index) done.wait(seen, std::memory_order_acquire);
  }
  return entries_[index];
}

}  // namespace posix
