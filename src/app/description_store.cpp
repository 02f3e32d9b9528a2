#include "app/description_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace app {

void DescriptionStore::Clear(int slots) {
  std::string().swap(lines_);
  incoming_ = kNoIncoming;
  std::vector<std::string>().swap(apart_);
  std::vector<int32_t>().swap(entry_slots_);
  std::vector<Jump>().swap(jumps_);
  stored_ = 0;
  next_number_ = pc::kNewLine;
  std::vector<Attached>(static_cast<size_t>(std::max(slots, 0))).swap(attached_);
  entry_lines_.assign(static_cast<size_t>(std::max(slots, 0)), pc::kNewLine);
  parts_.assign(static_cast<size_t>(std::max(slots, 0)), 0);
  forms_.assign(static_cast<size_t>(std::max(slots, 0)), MultiLineForm::kNone);
  file_form_ = MultiLineForm::kNone;
  crlf_ = lf_ = cr_ = 0;
  end_mark_and_after.clear();
}

void DescriptionStore::Reserve(uint64_t file_bytes) {
  // Each line costs its text and two bytes, so never more than half as much
  // again as the file gave; reserved once, never moved, and only what is
  // written takes memory.
  lines_.reserve(static_cast<size_t>(file_bytes + file_bytes / 2) + 2);
}

void DescriptionStore::Attached::Hash(std::string_view text) {
  // Two independent 64-bit lanes (FNV-1a, and a multiply-rotate one), fed
  // byte by byte so that text appended in pieces hashes as a whole.
  uint64_t a = a_, b = b_;
  for (const char c : text) {
    const uint64_t byte = static_cast<unsigned char>(c);
    a = (a ^ byte) * 0x100000001B3ull;
    b = (b + byte + 1) * 0x9E3779B97F4A7C15ull;
    b = (b << 31) | (b >> 33);
  }
  a_ = a;
  b_ = b;
  size_ += text.size();
}

void DescriptionStore::Attached::Assign(std::string_view text) {
  *this = Attached();
  Append(text);
}

void DescriptionStore::Attached::Append(std::string_view text) {
  if (!hashed_ && text_.size() + text.size() <= kLongest) {
    text_.append(text);
    return;
  }
  if (!hashed_) {
    hashed_ = true;
    Hash(text_);
    std::string().swap(text_);
  }
  Hash(text);
}

bool DescriptionStore::Attached::Is(std::string_view text) const {
  if (!hashed_) return text == text_;
  if (text.size() != size_) return false;
  Attached other;
  other.Assign(text);
  return other.hashed_ && other.a_ == a_ && other.b_ == b_;
}

void DescriptionStore::AppendElsewhere(char code, std::string_view text, pc::LineNumber number) {
  Number(number);
  const char* data = lines_.data();
  if (incoming_ != kNoIncoming && text.data() >= data + incoming_ && text.data() <= data + lines_.size()) {
    // The line read in, or a part of it: moved to its start, never copied.
    const size_t at = static_cast<size_t>(text.data() - data);
    if (at != incoming_) std::memmove(lines_.data() + incoming_, text.data(), text.size());
    lines_.resize(incoming_ + text.size());
    lines_[incoming_ - 1] = code;
    incoming_ = kNoIncoming;
  } else {
    DropIncoming();
    lines_.push_back(code);
    lines_.append(text);
  }
  lines_.push_back('\n');
}

void DescriptionStore::AddEntryLine(int slot, std::string_view head, std::string_view description, std::string_view end,
                                    pc::LineNumber number) {
  Append(LineCode(LineKind::kEntry, end), head, number);
  entry_slots_.push_back(slot);
  const size_t s = static_cast<size_t>(slot);
  if (s < attached_.size()) {
    attached_[s].Assign(description);
    entry_lines_[s] = number;
  }
}

void DescriptionStore::AddKeptLine(std::string&& line, LineKind kind, std::string_view end, pc::LineNumber number) {
  DropIncoming();
  Number(number);
  lines_.push_back(static_cast<char>(LineCode(kind, end) - 'a' + 'A'));
  lines_.push_back('\n');
  apart_.push_back(std::move(line));
}

void DescriptionStore::AddEntryPart(int slot, std::string_view text, std::string_view end, pc::LineNumber number) {
  // Before the line goes in: text may be the line read in.
  const size_t s = static_cast<size_t>(slot);
  if (s < attached_.size()) {
    attached_[s].Append(std::string_view(&kLineBreak, 1));
    attached_[s].Append(text);
    ++parts_[s];
  }
  AddKeptLine(text, LineKind::kPart, end, number);
}

MultiLineForm DescriptionStore::FormOf(int slot) const {
  const size_t s = static_cast<size_t>(slot);
  return s < forms_.size() ? forms_[s] : MultiLineForm::kNone;
}

void DescriptionStore::SetForm(int slot, MultiLineForm form) {
  const size_t s = static_cast<size_t>(slot);
  if (s < forms_.size()) forms_[s] = form;
  if (file_form_ == MultiLineForm::kNone) file_form_ = form;
}

std::string_view DescriptionStore::LineEnd() const {
  if (crlf_ == 0 && cr_ == 0 && lf_ > 0) return "\n";
  if (crlf_ == 0 && lf_ == 0 && cr_ > 0) return "\r";
  return "\r\n";
}

std::vector<std::string> DescriptionStore::KeptLines() const {
  std::vector<std::string> kept;
  ForEachLine([&](const StoredLine& line) {
    if (line.kind == LineKind::kKept) kept.emplace_back(line.text);
  });
  return kept;
}

bool DescriptionStore::EntryChanged(int slot, std::string_view description) const {
  const size_t s = static_cast<size_t>(slot);
  if (s >= attached_.size()) return !description.empty();
  return !attached_[s].Is(description);
}

void DescriptionStore::Saved(const std::vector<std::string>& descriptions) {
  const size_t slots = std::min(attached_.size(), descriptions.size());
  for (size_t slot = 0; slot < slots; ++slot) attached_[slot].Assign(descriptions[slot]);
}

}  // namespace app
