#include "app/description_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace app {

void DescriptionStore::Clear(int slots) {
  std::string().swap(lines_);
  incoming_ = kNoIncoming;
  std::vector<int32_t>().swap(entry_slots_);
  attached_.assign(static_cast<size_t>(std::max(slots, 0)), std::string());
  has_line_.assign(static_cast<size_t>(std::max(slots, 0)), 0);
  forms_.assign(static_cast<size_t>(std::max(slots, 0)), MultiLineForm::kNone);
  file_form_ = MultiLineForm::kNone;
  crlf_ = lf_ = cr_ = 0;
  utf8_bom = false;
  end_mark_and_after.clear();
}

void DescriptionStore::Reserve(uint64_t file_bytes) {
  // Each line costs its text and two bytes, so never more than half as much
  // again as the file gave; reserved once, never moved, and only what is
  // written takes memory.
  lines_.reserve(static_cast<size_t>(file_bytes + file_bytes / 2) + 2);
}

namespace {
constexpr std::string_view kEnds[] = {"\r\n", "\n", "\r", ""};
constexpr DescriptionStore::LineKind kKinds[] = {
    DescriptionStore::LineKind::kEntry, DescriptionStore::LineKind::kKept, DescriptionStore::LineKind::kLayout,
    DescriptionStore::LineKind::kPart};
}  // namespace

char DescriptionStore::LineCode(LineKind kind, std::string_view end) {
  size_t k = 0, e = 0;
  while (kKinds[k] != kind) ++k;
  while (e + 1 < std::size(kEnds) && kEnds[e] != end) ++e;
  return static_cast<char>('a' + k * std::size(kEnds) + e);
}

DescriptionStore::LineKind DescriptionStore::KindOf(char code) {
  return kKinds[static_cast<size_t>(code - 'a') / std::size(kEnds)];
}

std::string_view DescriptionStore::EndOf(char code) { return kEnds[static_cast<size_t>(code - 'a') % std::size(kEnds)]; }

void DescriptionStore::DropIncoming() {
  if (incoming_ == kNoIncoming) return;
  lines_.resize(incoming_ - 1);
  incoming_ = kNoIncoming;
}

void DescriptionStore::Append(char code, std::string_view text) {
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

void DescriptionStore::AddEntryLine(int slot, std::string_view head, std::string_view description,
                                    std::string_view end) {
  Append(LineCode(LineKind::kEntry, end), head);
  entry_slots_.push_back(slot);
  const size_t s = static_cast<size_t>(slot);
  if (s < attached_.size()) {
    attached_[s].assign(description);
    has_line_[s] = 1;
  }
}

void DescriptionStore::AddKeptLine(std::string_view line, LineKind kind, std::string_view end) {
  Append(LineCode(kind, end), line);
}

void DescriptionStore::AddEntryPart(int slot, std::string_view text, std::string_view end) {
  // Before the line goes in: text may be the line read in.
  const size_t s = static_cast<size_t>(slot);
  if (s < attached_.size()) {
    attached_[s].push_back(kLineBreak);
    attached_[s].append(text);
  }
  AddKeptLine(text, LineKind::kPart, end);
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

void DescriptionStore::CountLineEnd(std::string_view end) {
  if (end == "\r\n") {
    ++crlf_;
  } else if (end == "\n") {
    ++lf_;
  } else if (end == "\r") {
    ++cr_;
  }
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
  const std::string_view attached = s < attached_.size() ? std::string_view(attached_[s]) : std::string_view();
  return description != attached;
}

void DescriptionStore::Saved(const std::vector<std::string>& descriptions) {
  const size_t slots = std::min(attached_.size(), descriptions.size());
  for (size_t slot = 0; slot < slots; ++slot) attached_[slot] = descriptions[slot];
}

}  // namespace app
