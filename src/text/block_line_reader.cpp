#include "text/block_line_reader.h"

#include <algorithm>
#include <cstring>

#include "text/text_file_lines.h"

namespace posix {

namespace {
constexpr size_t kReadBlock = 1024 * 1024;
}  // namespace

bool BlockLineReader::Start(uint64_t length, Source source) {
  Release();
  source_ = std::move(source);
  length_ = length;
  block_.resize(static_cast<size_t>(std::min<uint64_t>(length_ + 1, kReadBlock)));
  // The mark is read off before the first line: its bytes are the file's.
  while (filled_ < kBom.size() && Fill()) {
  }
  if (filled_ == 0 && !failure_.empty()) return false;
  marked_ = std::string_view(block_).substr(0, filled_).starts_with(kBom);
  if (marked_) start_ = kBom.size();
  first_line_owed_ = marked_;
  return true;
}

void BlockLineReader::Release() {
  source_ = nullptr;
  length_ = 0;
  std::string().swap(block_);
  std::string().swap(end_mark_and_after_);
  start_ = filled_ = 0;
  at_file_end_ = text_ended_ = marked_ = first_line_owed_ = in_line_ = false;
  lines_ = last_number_ = 0;
  last_line_end_ = {};
  failure_.clear();
  hash_ = ContentHash{};
}

bool BlockLineReader::Fill() {
  if (!source_ || at_file_end_) return false;
  if (start_ > 0) {
    filled_ -= start_;
    std::memmove(block_.data(), block_.data() + start_, filled_);
    start_ = 0;
  }
  if (filled_ == block_.size()) block_.resize(block_.size() * 2);  // a line longer than the block
  std::string reason;
  const std::ptrdiff_t got = source_(block_.data() + filled_, block_.size() - filled_, reason);
  if (got > 0) {
    hash_.Add(std::string_view(block_).substr(filled_, static_cast<size_t>(got)));
    filled_ += static_cast<size_t>(got);
    return true;
  }
  if (got < 0) failure_ = reason.empty() ? "cannot be read" : reason;
  at_file_end_ = true;
  return false;
}

bool BlockLineReader::Finish(uint64_t& hash) {
  if (failure_.empty()) {
    while (Fill()) start_ = filled_;
  }
  const bool whole = source_ && at_file_end_ && failure_.empty();
  hash = hash_.Value();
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
  if (!in_line_) last_number_ = lines_++;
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

std::string BlockLineReader::EndMarkAndAfter() {
  std::string line;
  while (!text_ended_ && !AtEnd()) ReadLineInto(line);
  return end_mark_and_after_;
}

}  // namespace posix
