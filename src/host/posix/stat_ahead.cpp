#include "host/posix/stat_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <limits>
#include <system_error>

#include "host/posix/dos_name_lookup.h"

namespace posix {

namespace {
// The search is told of the thread's progress at every this many entries
// (and at the end), so that a wait costs a wake-up only now and then.
constexpr uint32_t kToldEvery = 64;
}  // namespace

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
  // The thread takes no signal: they stay the main thread's, held where it
  // holds them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    ahead->thread_ = std::thread([raw = ahead.get()] { raw->Run(); });
  } catch (const std::system_error&) {
    started = false;  // no thread to be had: the search stats its entries itself
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started ? std::move(ahead) : nullptr;
}

StatAhead::~StatAhead() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void StatAhead::Run() {
  const std::vector<std::string>& names = list_->names();
  const auto count = static_cast<uint32_t>(names.size());
  for (uint32_t i = 0; i < count; ++i) {
    if (stop_.load(std::memory_order_relaxed)) break;
    // The names the search passes over are not stat'ed at all.
    if (MatchesDosPattern(pattern_, names[i]))
      entries_[i].found = StatEntryAt(directory_.get(), names[i].c_str(), entries_[i].stat);
    done_.store(i + 1, std::memory_order_release);
    if ((i + 1) % kToldEvery == 0) done_.notify_all();
  }
  done_.notify_all();  // the last entries told too
}

bool StatAhead::At(size_t index, EntryStat& out) {
  // The count last seen first: the thread's own cache line is read only
  // where the search has caught up with it.
  while (seen_ <= index) {
    seen_ = done_.load(std::memory_order_acquire);
    if (seen_ <= index) done_.wait(seen_, std::memory_order_acquire);
  }
  const Entry& entry = entries_[index];
  if (entry.found) out = entry.stat;
  return entry.found;
}

}  // namespace posix
