#include "text/block_line_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/text_file_lines.h"

namespace posix {

namespace {
constexpr size_t kReadBlock = 1024 * 1024;
// From this length on, a file's hash is worked out beside the reading.
constexpr uint64_t kHashBehindFrom = uint64_t{4} << 20;
}  // namespace

// The hash of a big file's bytes, worked out on a thread of its own while
// the reading goes on: each block's bytes are hashed while its lines are
// handed on, and the block is not touched again until they are (Wait).
class BlockLineReader::HashBehind {
 public:
  HashBehind() : thread_([this] { Work(); }) {}
  HashBehind(const HashBehind&) = delete;
  HashBehind& operator=(const HashBehind&) = delete;
  ~HashBehind() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Bytes that stay where they are until the next Wait.
  void Add(std::string_view bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_ = bytes;
      busy_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }
  uint64_t Value() {
    Wait();
    return hash_.Value();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (busy_) {
        const std::string_view bytes = bytes_;
        lock.unlock();
        hash_.Add(bytes);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
      } else {
        return;
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view bytes_;
  bool busy_ = false, stopping_ = false;
  ContentHash hash_;
  std::thread thread_;  // last: it starts once the rest is there
};

BlockLineReader::BlockLineReader() = default;
BlockLineReader::~BlockLineReader() = default;

bool BlockLineReader::Start(uint64_t length, Source source) {
  Release();
  source_ = std::move(source);
  length_ = length;
  block_.resize(static_cast<size_t>(std::min<uint64_t>(length_ + 1, kReadBlock)));
  if (length_ >= kHashBehindFrom) {
    try {
      behind_ = std::make_unique<HashBehind>();
    } catch (const std::system_error&) {
      // No thread to be had: the hash is worked out as the bytes come.
    }
  }
  ReadMark();
  return filled_ > 0 || failure_.empty();
}

void BlockLineReader::ReadMark() {
  // The mark is read off before the first line: its bytes are the file's.
  while (filled_ < kBom.size() && Fill()) {
  }
  marked_ = std::string_view(block_).substr(0, filled_).starts_with(kBom);
  if (marked_) start_ = kBom.size();
  first_line_owed_ = marked_;
  lines_ = 0;
  in_line_ = false;
}

void BlockLineReader::Release() {
  behind_.reset();  // before the block goes
  source_ = nullptr;
  length_ = 0;
  std::string().swap(block_);
  std::string().swap(end_mark_and_after_);
  start_ = filled_ = 0;
  at_file_end_ = text_ended_ = marked_ = first_line_owed_ = in_line_ = false;
  lines_ = 0;
  last_line_end_ = {};
  failure_.clear();
  hash_ = ContentHash{};
  keeping_ = replaying_ = false;
  mark_at_ = kUnknown;
  kept_.Clear();
}

bool BlockLineReader::Keep(bool keep) {
  if (!keep) {
    keeping_ = false;
    kept_.Clear();
    return true;
  }
  if (!source_ || replaying_ || text_ended_ || in_line_) return false;
  if (keeping_) return true;
  // From the next line on: what the block holds of it and after it (a
  // file's mark is read off already, and stays its own).
  kept_lines_ = lines_;
  kept_line_owed_ = first_line_owed_;
  keeping_ = kept_.Add(std::string_view(block_).substr(start_, filled_ - start_));
  return keeping_;
}

bool BlockLineReader::Replay() {
  if (!keeping_ || !failure_.empty()) return false;
  while (Fill()) start_ = filled_;
  if (!keeping_ || !failure_.empty()) return false;
  keeping_ = false;
  replaying_ = true;
  source_ = [this](char* out, size_t size, std::string&) -> std::ptrdiff_t {
    return static_cast<std::ptrdiff_t>(kept_.Take(out, size));
  };
  std::string().swap(end_mark_and_after_);
  start_ = filled_ = 0;
  at_file_end_ = text_ended_ = in_line_ = false;
  last_line_end_ = {};
  lines_ = kept_lines_;
  first_line_owed_ = kept_line_owed_;
  return true;
}

bool BlockLineReader::Fill() {
  if (!source_ || at_file_end_) return false;
  // The block's bytes are hashed before they are moved or read over.
  if (behind_) behind_->Wait();
  mark_at_ = kUnknown;
  if (start_ > 0) {
    filled_ -= start_;
    std::memmove(block_.data(), block_.data() + start_, filled_);
    start_ = 0;
  }
  if (filled_ == block_.size()) block_.resize(block_.size() * 2);  // a line longer than the block
  std::string reason;
  const std::ptrdiff_t got = source_(block_.data() + filled_, block_.size() - filled_, reason);
  if (got > 0) {
    const std::string_view bytes = std::string_view(block_).substr(filled_, static_cast<size_t>(got));
    if (!replaying_) {
      if (behind_) {
        behind_->Add(bytes);
      } else {
        hash_.Add(bytes);
      }
    }
    // Memory that cannot be had for the bytes leaves them unkept: the file
    // is then read again.
    if (keeping_ && !kept_.Add(bytes)) keeping_ = false;
    filled_ += static_cast<size_t>(got);
    mark_at_ = kUnknown;
    return true;
  }
  if (got < 0) failure_ = reason.empty() ? "cannot be read" : reason;
  at_file_end_ = true;
  return false;
}

bool BlockLineReader::Finish(uint64_t& hash) {
  Keep(false);
  if (failure_.empty()) {
    while (Fill()) start_ = filled_;
  }
  const bool whole = source_ && at_file_end_ && failure_.empty();
  hash = behind_ ? behind_->Value() : hash_.Value();
  Release();
  return whole;
}

void BlockLineReader::EndText() {
  text_ended_ = true;
  end_mark_and_after_.assign(block_, start_, filled_ - start_);
  start_ = filled_;
  while (Fill()) {
    end_mark_and_after_.append(block_, 0, filled_);
    start_ = filled_;
  }
}

bool BlockLineReader::AtEnd() {
  if (first_line_owed_) return false;
  if (text_ended_) return true;
  while (start_ == filled_) {
    if (!Fill()) return true;
  }
  if (block_[start_] == kEndMark) {
    EndText();
    return true;
  }
  return false;
}

void BlockLineReader::ReadLineInto(std::string& line) {
  line.clear();
  while (AppendPiece(line)) {
    // A line longer than the block: room for the rest of the file at once
    // (only what is written takes memory), so that the line is never moved
    // while it grows.
    const uint64_t rest = length_ > line.size() ? length_ - line.size() : 0;
    if (line.capacity() - line.size() < kReadBlock && rest > 0)
      line.reserve(line.size() + static_cast<size_t>(rest) + 1);
  }
}

bool BlockLineReader::ReadPieceInto(std::string& piece) {
  piece.clear();
  return AppendPiece(piece);
}

bool BlockLineReader::AppendPiece(std::string& out) {
  last_line_end_ = {};
  if (AtEnd()) return false;
  first_line_owed_ = false;
  if (!in_line_) ++lines_;
  in_line_ = AppendRest(out);
  return in_line_;
}

bool BlockLineReader::AppendRest(std::string& out) {
  size_t scanned = start_;
  for (;;) {
    const size_t end = LineBreakAt(std::string_view(block_).substr(0, filled_), scanned);
    // A CR at the block's end may be the first half of a CR LF.
    const bool complete = at_file_end_ || (end < filled_ && (block_[end] != '\r' || end + 1 < filled_));
    if (!complete) {
      // The block never grows for a long line: a full block of it goes out
      // as a piece, and the line goes on in the next.
      if (start_ == 0 && filled_ == block_.size() && end > 0) {
        out.append(block_, 0, end);
        start_ = end;
        return true;
      }
      const size_t offset = end - start_;
      Fill();
      scanned = start_ + offset;
      continue;
    }
    out.append(block_, start_, std::min(end, filled_) - start_);
    start_ = std::min(end, filled_);
    if (start_ < filled_ && block_[start_] != kEndMark) {
      if (block_[start_] == '\r' && start_ + 1 < filled_ && block_[start_ + 1] == '\n') {
        last_line_end_ = "\r\n";
        start_ += 2;
      } else {
        last_line_end_ = block_[start_] == '\r' ? "\r" : "\n";
        ++start_;
      }
    }
    return false;
  }
}

std::string_view BlockLineReader::PeekLines() {
  for (;;) {
    if (AtEnd()) return {};
    if (mark_at_ == kUnknown)
      mark_at_ = std::min(std::string_view(block_).substr(0, filled_).find(kEndMark, start_), filled_);
    const std::string_view rest = std::string_view(block_).substr(start_, std::max(mark_at_, start_) - start_);
    // Up to the last line end; a CR last in the block may be the first half
    // of a CR LF.
    size_t end = rest.find_last_of("\r\n");
    if (end != std::string_view::npos && rest[end] == '\r' && end + 1 == filled_ - start_ && !at_file_end_)
      end = end == 0 ? std::string_view::npos : rest.find_last_of("\r\n", end - 1);
    if (end != std::string_view::npos) return rest.substr(0, end + 1);
    // The next line goes on past the block's end: the rest of it is read
    // in, unless it fills the block (a line that long comes in pieces) or
    // a ^Z ends the text in the block.
    if (at_file_end_ || mark_at_ < filled_ || (start_ == 0 && filled_ == block_.size())) return {};
    Fill();
  }
}

void BlockLineReader::SkipLines(size_t bytes, size_t lines) {
  if (bytes == 0) return;
  first_line_owed_ = false;
  lines_ += lines;
  start_ += bytes;
  last_line_end_ = block_[start_ - 1] == '\n' && start_ >= 2 && block_[start_ - 2] == '\r' ? std::string_view("\r\n")
                   : block_[start_ - 1] == '\n'                                            ? std::string_view("\n")
                                                                                           : std::string_view("\r");
}

std::string BlockLineReader::EndMarkAndAfter() {
  std::string line;
  while (!text_ended_ && !AtEnd()) ReadLineInto(line);
  return end_mark_and_after_;
}

}  // namespace posix
