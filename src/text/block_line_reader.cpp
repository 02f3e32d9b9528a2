#include "text/block_line_reader.h"

#include <algorithm>
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/text_file_lines.h"

namespace posix {

namespace {
constexpr size_t kReadBlock = 1024 * 1024;
// Each read ahead brings this much of the file after the block's bytes.
constexpr size_t kAheadRead = 256 * 1024;
// From this length on, a file is read ahead on a thread of its own.
constexpr uint64_t kReadAheadFrom = uint64_t{4} << 20;
// The index's offsets (shifted left by two) hold any place in the block:
// it grows past kReadBlock only from a file's first bytes.
static_assert(kReadBlock < (size_t{1} << 30));

using pc::WholeLines;
using pc::host_call::kEndCr;
using pc::host_call::kEndCrLf;
using pc::host_call::kEndLf;

uint32_t EndEntry(size_t at, uint8_t code) { return static_cast<uint32_t>(at << 2) | code; }

// Every signal held on this thread while it stands, so that a thread
// started meanwhile takes none (Windows has no such signals).
class SignalsHeld {
 public:
#if defined(_WIN32)
  SignalsHeld() = default;
#else
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
#endif
};
}  // namespace

// What a read's bytes hold: their line ends (each CR, LF and CR LF, in the
// block's offsets; a CR last may be the first half of a CR LF that the next
// read completes), and, from the bytes' start, the first ^Z and the first
// byte above ASCII or question mark (the bytes' length where none is).
struct BlockScan {
  std::vector<uint32_t> ends;
  size_t mark = 0, not_plain = 0;

  // One pass over size bytes at data, which stand at `origin` in the block.
  void Of(const char* data, size_t size, size_t origin) {
    ends.clear();
    mark = not_plain = size;
    auto add = [&](size_t at) {
      if (data[at] == '\r') {
        ends.push_back(EndEntry(origin + at, kEndCr));
      } else if (at > 0 && data[at - 1] == '\r') {
        ends.back() = EndEntry(origin + at - 1, kEndCrLf);  // the CR before it is the last end
      } else {
        ends.push_back(EndEntry(origin + at, kEndLf));
      }
    };
    size_t pos = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time, each kind of byte a bit of its own.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), end_mark = _mm_set1_epi8(kEndMark),
                  question = _mm_set1_epi8('?');
    const auto bits = [](__m128i hits, int part) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hits))) << (16 * part);
    };
    uint64_t cr_before = 0;  // the last byte before was a CR
    for (; pos + 64 <= size; pos += 64) {
      uint64_t crs = 0, lfs = 0, odd = 0, marks = 0;
      for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16 * part));
        crs |= bits(_mm_cmpeq_epi8(bytes, cr), part);
        lfs |= bits(_mm_cmpeq_epi8(bytes, lf), part);
        odd |= bits(bytes, part) | bits(_mm_cmpeq_epi8(bytes, question), part);
        marks |= bits(_mm_cmpeq_epi8(bytes, end_mark), part);
      }
      if (odd != 0 && not_plain == size) not_plain = pos + static_cast<size_t>(__builtin_ctzll(odd));
      if (marks != 0 && mark == size) mark = pos + static_cast<size_t>(__builtin_ctzll(marks));
      // A CR and the LF after it are one end, at the CR.
      const uint64_t lf_next = lfs >> 1 | (pos + 64 < size && data[pos + 64] == '\n' ? uint64_t{1} << 63 : 0);
      uint64_t starts = crs | (lfs & ~(crs << 1 | cr_before));
      cr_before = crs >> 63;
      for (; starts != 0; starts &= starts - 1) {
        const auto at = static_cast<size_t>(__builtin_ctzll(starts));
        const uint8_t code = (crs >> at & 1) == 0 ? kEndLf : (lf_next >> at & 1) != 0 ? kEndCrLf : kEndCr;
        ends.push_back(EndEntry(origin + pos + at, code));
      }
    }
#endif
    for (; pos < size; ++pos) {
      const char c = data[pos];
      if (c == '\n' || c == '\r') add(pos);
      if (c == kEndMark && mark == size) mark = pos;
      if ((static_cast<unsigned char>(c) >= 0x80 || c == '?') && not_plain == size) not_plain = pos;
    }
  }
};

// A big file's reads, made on a thread of its own a read ahead of the lines
// handed on: each into the room after the block's bytes, which the reader
// leaves as it is (and reads nothing of) until it has waited for the read.
// The thread hashes the bytes it read (unless they were hashed before: the
// second pass of a reading kept) and finds their line ends.
class BlockLineReader::ReadAhead {
 public:
  struct Read {
    std::ptrdiff_t got = 0;
    std::string reason;
    BlockScan scan;
  };

  explicit ReadAhead(Source& source) : source_(source) {
    // The thread takes no signal: they stay the reading thread's, held
    // where it holds them.
    [[maybe_unused]] const SignalsHeld held;
    thread_ = std::thread([this] { Work(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The reading's side: a read begun, not yet taken.
  bool begun() const { return begun_; }
  // Up to size bytes into `at`, which stands at `origin` in the block.
  void Begin(char* at, size_t size, size_t origin, bool hash) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      at_ = at;
      size_ = size;
      origin_ = origin;
      hash_it_ = hash;
      job_ = true;
    }
    begun_ = true;
    changed_.notify_all();
  }
  // The read begun, once it is made; it stays begun until Taken.
  Read& Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    return read_;
  }
  void Taken() { begun_ = false; }
  // The hash of every byte read and hashed so far.
  uint64_t Hash() {
    Wait();
    return hash_.Value();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ || stopping_; });
      if (!job_) return;
      char* const at = at_;
      const size_t size = size_, origin = origin_;
      const bool hash = hash_it_;
      lock.unlock();
      read_.reason.clear();
      read_.got = source_(at, size, read_.reason);
      if (read_.got > 0) {
        const auto got = static_cast<size_t>(read_.got);
        if (hash) hash_.Add(std::string_view(at, got));
        read_.scan.Of(at, got, origin);
      }
      lock.lock();
      job_ = false;
      changed_.notify_all();
    }
  }

  Source& source_;
  bool begun_ = false;  // the reading's own
  std::mutex mutex_;
  std::condition_variable changed_;
  char* at_ = nullptr;
  size_t size_ = 0, origin_ = 0;
  bool hash_it_ = false, job_ = false, stopping_ = false;
  Read read_;           // the thread's while job_
  ContentHash hash_;    // the thread's while job_
  std::thread thread_;  // started once the rest is there
};

BlockLineReader::BlockLineReader() : scan_(std::make_unique<BlockScan>()) {}
BlockLineReader::~BlockLineReader() = default;

bool BlockLineReader::Start(uint64_t length, Source source) {
  Release();
  source_ = std::move(source);
  length_ = length;
  block_.resize(static_cast<size_t>(std::min<uint64_t>(length_ + 1, kReadBlock)));
  if (length_ >= kReadAheadFrom) {
    try {
      ahead_ = std::make_unique<ReadAhead>(source_);
    } catch (const std::system_error&) {
      // No thread to be had: the file is read as the lines need it.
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
  ahead_.reset();  // before the block and the source go
  source_ = nullptr;
  length_ = 0;
  std::string().swap(block_);
  std::string().swap(end_mark_and_after_);
  start_ = filled_ = 0;
  std::vector<uint32_t>().swap(ends_);
  next_end_ = mark_at_ = not_plain_at_ = 0;
  at_file_end_ = text_ended_ = marked_ = first_line_owed_ = in_line_ = false;
  lines_ = 0;
  last_line_end_ = {};
  failure_.clear();
  hash_ = ContentHash{};
  keeping_ = replaying_ = false;
  kept_.Clear();
}

bool BlockLineReader::Keep(bool keep) {
  if (!keep) {
    if (ahead_) ahead_->Wait();  // a second pass's read takes from what was kept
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
  ends_.clear();
  next_end_ = mark_at_ = not_plain_at_ = 0;
  at_file_end_ = text_ended_ = in_line_ = false;
  last_line_end_ = {};
  lines_ = kept_lines_;
  first_line_owed_ = kept_line_owed_;
  return true;
}

void BlockLineReader::MakeRoom(size_t wanted, bool grow) {
  if (start_ > 0 && block_.size() - filled_ < wanted) {
    filled_ -= start_;
    std::memmove(block_.data(), block_.data() + start_, filled_);
    // The index goes with the bytes: the ends passed go.
    const auto passed = std::lower_bound(ends_.begin(), ends_.end(), EndEntry(start_, 0));
    ends_.erase(ends_.begin(), passed);
    const auto shift = static_cast<uint32_t>(start_ << 2);
    for (uint32_t& end : ends_) end -= shift;
    next_end_ = 0;
    mark_at_ = mark_at_ != kUnknown && mark_at_ >= start_ ? mark_at_ - start_ : kUnknown;
    not_plain_at_ = not_plain_at_ != kUnknown && not_plain_at_ >= start_ ? not_plain_at_ - start_ : kUnknown;
    start_ = 0;
  }
  if (grow && filled_ == block_.size()) block_.resize(block_.size() * 2);  // a line longer than the block
}

void BlockLineReader::BeginAhead() {
  MakeRoom(kAheadRead, true);
  ahead_->Begin(block_.data() + filled_, std::min(kAheadRead, block_.size() - filled_), filled_, !replaying_);
}

bool BlockLineReader::Fill() {
  if (!source_ || at_file_end_) return false;
  if (!ahead_) {
    MakeRoom(block_.size(), true);
    std::string reason;
    const std::ptrdiff_t got = source_(block_.data() + filled_, block_.size() - filled_, reason);
    if (got > 0) {
      const std::string_view bytes(block_.data() + filled_, static_cast<size_t>(got));
      if (!replaying_) hash_.Add(bytes);
      scan_->Of(bytes.data(), bytes.size(), filled_);
    }
    return Took(got, reason, *scan_);
  }
  // The bytes come from the read begun ahead (or begun now), and the next
  // is begun at once into what room the block has after them; a block full
  // of one line's bytes grows only where the line needs more of it.
  if (!ahead_->begun()) BeginAhead();
  const ReadAhead::Read& read = ahead_->Wait();
  const bool more = Took(read.got, read.reason, read.scan);
  ahead_->Taken();
  if (more) {
    MakeRoom(kAheadRead, false);
    if (filled_ < block_.size()) BeginAhead();
  }
  return more;
}

bool BlockLineReader::Took(std::ptrdiff_t got, const std::string& reason, const BlockScan& scan) {
  if (got <= 0) {
    if (got < 0) failure_ = reason.empty() ? "cannot be read" : reason;
    at_file_end_ = true;
    return false;
  }
  const std::string_view bytes(block_.data() + filled_, static_cast<size_t>(got));
  // Memory that cannot be had for the bytes leaves them unkept: the file
  // is then read again.
  if (keeping_ && !kept_.Add(bytes)) keeping_ = false;
  auto from = scan.ends.begin();
  // A CR last before them and an LF first are one CR LF.
  if (from != scan.ends.end() && WholeLines::EndAt(*from) == filled_ && WholeLines::EndCodeOf(*from) == kEndLf &&
      !ends_.empty() && ends_.back() == EndEntry(filled_ - 1, kEndCr)) {
    ends_.back() = EndEntry(filled_ - 1, kEndCrLf);
    ++from;
  }
  ends_.insert(ends_.end(), from, scan.ends.end());
  if (mark_at_ == filled_) mark_at_ = filled_ + scan.mark;
  if (not_plain_at_ == filled_) not_plain_at_ = filled_ + scan.not_plain;
  filled_ += bytes.size();
  return true;
}

bool BlockLineReader::Finish(uint64_t& hash) {
  Keep(false);
  if (failure_.empty()) {
    while (Fill()) start_ = filled_;
  }
  const bool whole = source_ && at_file_end_ && failure_.empty();
  hash = ahead_ ? ahead_->Hash() : hash_.Value();
  Release();
  return whole;
}

void BlockLineReader::EndText() {
  text_ended_ = true;
  end_mark_and_after_.assign(block_, start_, filled_ - start_);
  start_ = filled_;
  // Each read's bytes come after start_, wherever the block has moved them.
  while (Fill()) {
    end_mark_and_after_.append(block_, start_, filled_ - start_);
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

size_t BlockLineReader::NextEnd() {
  // Where the last SkipLines left it, unless the lines were read otherwise.
  const auto before = [this](size_t i) { return WholeLines::EndAt(ends_[i]) < start_; };
  if (next_end_ > ends_.size() || (next_end_ < ends_.size() && before(next_end_)) ||
      (next_end_ > 0 && !before(next_end_ - 1)))
    next_end_ = static_cast<size_t>(std::lower_bound(ends_.begin(), ends_.end(), EndEntry(start_, 0)) - ends_.begin());
  return next_end_;
}

WholeLines BlockLineReader::PeekWholeLines() {
  for (;;) {
    if (AtEnd()) return {};
    if (mark_at_ == kUnknown || mark_at_ < start_)
      mark_at_ = std::min(std::string_view(block_).substr(0, filled_).find(kEndMark, start_), filled_);
    // The ends before a ^Z; a CR last in the block may be the first half of
    // a CR LF.
    const size_t first = NextEnd();
    size_t last =
        mark_at_ == filled_
            ? ends_.size()
            : static_cast<size_t>(std::lower_bound(ends_.begin() + first, ends_.end(), EndEntry(mark_at_, 0)) -
                                  ends_.begin());
    if (last > first && !at_file_end_ && ends_[last - 1] == EndEntry(filled_ - 1, kEndCr)) --last;
    if (last > first) {
      WholeLines lines;
      lines.bytes = std::string_view(block_).substr(start_, WholeLines::After(ends_[last - 1]) - start_);
      lines.ends = ends_.data() + first;
      lines.count = last - first;
      lines.origin = start_;
      if (not_plain_at_ == kUnknown || not_plain_at_ < start_)
        not_plain_at_ = start_ + FirstNotPlain(std::string_view(block_).substr(start_, filled_ - start_));
      // Up to the line that holds it.
      const size_t plain_lines = static_cast<size_t>(
          std::lower_bound(lines.ends, lines.ends + lines.count, EndEntry(not_plain_at_, 0)) - lines.ends);
      lines.plain = plain_lines == lines.count ? lines.bytes.size()
                    : plain_lines == 0         ? 0
                                               : WholeLines::After(lines.ends[plain_lines - 1]) - start_;
      return lines;
    }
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
  next_end_ += lines;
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
