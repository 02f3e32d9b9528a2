#include "app/description_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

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
  if (std::memchr(text.data(), '\n', text.size()) != nullptr) {
    // A line break in the text (a further line of a description joined
    // again): the room's lines end in that code, so it is held apart.
    std::string own(text);
    AddKeptLine(std::move(own), KindOf(code), EndOf(code), number);
    return;
  }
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

namespace {

// The length of the line that starts at text (up to the LF at its end, which
// the bytes up to `last` hold), copied into out as far as `room` bytes of it
// take it (a few bytes past the line may be written there too).
size_t CopyToLineEnd(const char* text, const char* last, char* out, size_t room) {
  size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each copied as it is looked at.
  typedef char Bytes __attribute__((vector_size(16)));
  for (; at + 16 <= room && text + at + 16 <= last; at += 16) {
    Bytes bytes;
    std::memcpy(&bytes, text + at, sizeof bytes);
    std::memcpy(out + at, &bytes, sizeof bytes);
    const Bytes lfs = bytes == '\n';
    if (const unsigned hits = static_cast<unsigned>(__builtin_ia32_pmovmskb128(lfs))) {
      return at + static_cast<size_t>(__builtin_ctz(hits));
    }
  }
#endif
  const size_t length =
      at + static_cast<size_t>(static_cast<const char*>(std::memchr(text + at, '\n', static_cast<size_t>(last - text) - at)) -
                               (text + at));
  if (length <= room) std::memcpy(out + at, text + at, length - at);
  return length;
}

// How far ahead of the line copied the store is asked of memory.
constexpr size_t kPrefetched = 1024;

}  // namespace

bool DescriptionStore::WriteKeptLines(KeptLinesOut& out) const {
  const char* const data = lines_.data();
  const size_t size = lines_.size();
  size_t at = 0, apart = 0, ordinal = 0, jump = 0;
  pc::LineNumber number = 0;
  // The room being filled: its lines stand one after another here, from
  // room_from on, and are numbered on from room_first.
  std::span<char> room;
  size_t used = 0, in_room = 0, room_from = 0;
  pc::LineNumber room_first = 0;
  auto take = [&] {
    if (in_room == 0) return true;
    const size_t lines = std::exchange(in_room, 0);
    if (out.Take(std::exchange(used, 0), lines)) return true;
    // Not taken whole (a line holds a code the writer reads as a line
    // end): each goes on its own.
    for (size_t i = 0, from = room_from; i < lines; ++i) {
      const size_t stop = lines_.find('\n', from + 1);
      if (!out.Line(std::string_view(data + from + 1, stop - from - 1), room_first + i)) return false;
      from = stop + 1;
    }
    return true;
  };
  while (at < size) {
    const char code = data[at];
    const char* const text = data + at + 1;
    if (jump < jumps_.size() && jumps_[jump].ordinal == ordinal) number = jumps_[jump++].number;
    const bool kept = KindOf(code) == LineKind::kKept && !IsApart(code);
    size_t length;
    if (kept && in_room > 0 && number == room_first + in_room) {
      // The next line of the room's run, copied as its end is sought: most
      // lines of a big file. The lines a kilobyte on are asked of memory
      // meanwhile, so that they are at hand when their turn comes.
      __builtin_prefetch(text + std::min(kPrefetched, size - at - 1));
      length = CopyToLineEnd(text, data + size, room.data() + used, room.size() - used);
      if (length > 0 && length + 2 <= room.size() - used) {
        room[used + length] = '\r';
        room[used + length + 1] = '\n';
        used += length + 2;
        ++in_room;
        ++number;
        ++ordinal;
        at += length + 2;
        continue;
      }
    } else {
      length = static_cast<size_t>(static_cast<const char*>(std::memchr(text, '\n', size - at - 1)) - text);
    }
    if (kept && length > 0) {
      const size_t line = length + 2;
      if (in_room == 0 || number != room_first + in_room || used + line > room.size()) {
        if (!take()) return false;
        room = out.Room(number, line);
        room_from = at;
        room_first = number;
      }
      if (line <= room.size() - used) {
        std::memcpy(room.data() + used, text, length);
        room[used + length] = '\r';
        room[used + length + 1] = '\n';
        used += line;
        ++in_room;
      } else if (!out.Line(std::string_view(text, length), number)) {
        return false;
      }
    } else {
      // A line that is not written here ends the run the room holds.
      if (!take()) return false;
      if (IsApart(code)) {
        const std::string& held = apart_[apart++];
        if (KindOf(code) == LineKind::kKept && !held.empty() && !out.Line(held, number)) return false;
      }
    }
    ++number;
    ++ordinal;
    at += length + 2;
  }
  return take();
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
