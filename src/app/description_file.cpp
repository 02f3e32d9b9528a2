// descript.ion's lines: split, quoted, attached to the entries by name, and
// composed again for a save. Neither the screen nor files: attach_and_save.cpp
// reads and writes the file.
#include "app/description_file.h"

#include <algorithm>
#include <functional>

namespace app {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string MatchKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

bool IsDescriptionFileName(std::string_view name) {
  return name.size() == kDescriptionFileName.size() && MatchKey(name) == MatchKey(kDescriptionFileName);
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

DescriptionLine SplitDescriptionLine(std::string_view line) {
  DescriptionLine result;
  const size_t size = line.size();
  size_t first = 0;
  while (first < size && line[first] == ' ') ++first;
  if (first == size) return result;

  size_t description_start = std::string_view::npos;
  size_t close = std::string_view::npos;
  if (line[first] == '"') close = line.find('"', first + 1);
  if (close != std::string_view::npos) {
    result.name = line.substr(first + 1, close - first - 1);
    if (close + 1 < size && IsSeparator(line[close + 1])) description_start = close + 2;
  } else {
    size_t name_end = first;
    while (name_end < size && !IsSeparator(line[name_end])) ++name_end;
    result.name = line.substr(first, name_end - first);
    size_t last = size - 1;
    while (line[last] == ' ') --last;  // line[first] is no blank
    // The description follows the line's first separator, even a leading
    // blank; a line that is only a name has none.
    if (name_end < last) description_start = first > 0 ? 1 : name_end + 1;
  }
  result.key = MatchKey(result.name);
  if (description_start == std::string_view::npos) return result;

  result.description_start = description_start;
  std::string_view text = line.substr(description_start);
  const size_t mark = text.find(kPeerTailMark);
  std::string_view description = text.substr(0, mark);
  result.described = description.find_last_not_of(' ') != std::string_view::npos;
  result.description = description;
  if (mark != std::string_view::npos) result.peer_tail = text.substr(mark);
  return result;
}

namespace {
bool NeedsQuotes(std::string_view name) {
  return name.starts_with(kUtf8Bom) || std::any_of(name.begin(), name.end(), [](char c) {
           return c == ' ' || c == '\t' || c == ',' || c == kPeerTailMark;
         });
}
}  // namespace

std::string QuoteName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

bool NameFitsOnLine(std::string_view name) {
  // A ^Z would end the file's text.
  if (name.empty() || name.find_first_of("\r\n\x1A") != std::string_view::npos) return false;
  return name.find('"') == std::string_view::npos || (!NeedsQuotes(name) && !name.starts_with('"'));
}

FileEncoding EncodingOf(std::string_view first_line) {
  if (first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF")) return FileEncoding::kUtf16;
  if (first_line.starts_with(kUtf8Bom)) return FileEncoding::kUtf8Bom;
  return FileEncoding::kPlain;
}

namespace {
size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
}  // namespace

void EntryIndex::Build(const std::vector<std::string>& names, int count) {
  const size_t slots = static_cast<size_t>(std::max(count, 0));
  size_t size = 16;
  while (size < slots * 2) size *= 2;
  mask_ = size - 1;
  names_ = &names;
  keys_.resize(slots);
  key_hashes_.resize(slots);
  name_hashes_.resize(slots);
  next_.assign(slots, -1);
  taken_.assign(slots, 0);
  key_buckets_.assign(size, -1);
  waiting_.assign(size, -1);
  last_.assign(size, -1);
  name_buckets_.assign(size, -1);
  for (size_t slot = 0; slot < slots; ++slot) {
    keys_[slot] = MatchKey(names[slot]);
    key_hashes_[slot] = Hash(keys_[slot]);
    const size_t bucket = FindKey(keys_[slot], key_hashes_[slot]);
    if (key_buckets_[bucket] < 0) {
      key_buckets_[bucket] = waiting_[bucket] = static_cast<int>(slot);
    } else {
      next_[static_cast<size_t>(last_[bucket])] = static_cast<int>(slot);
    }
    last_[bucket] = static_cast<int>(slot);
    name_hashes_[slot] = Hash(names[slot]);
    const size_t name_bucket = FindName(names[slot], name_hashes_[slot]);
    if (name_buckets_[name_bucket] < 0) name_buckets_[name_bucket] = static_cast<int>(slot);
  }
}

size_t EntryIndex::FindKey(std::string_view key, size_t hash) const {
  size_t bucket = hash & mask_;
  for (;;) {
    const int slot = key_buckets_[bucket];
    if (slot < 0) return bucket;
    const size_t s = static_cast<size_t>(slot);
    if (key_hashes_[s] == hash && keys_[s] == key) return bucket;
    bucket = (bucket + 1) & mask_;
  }
}

size_t EntryIndex::FindName(std::string_view name, size_t hash) const {
  size_t bucket = hash & mask_;
  for (;;) {
    const int slot = name_buckets_[bucket];
    if (slot < 0) return bucket;
    const size_t s = static_cast<size_t>(slot);
    if (name_hashes_[s] == hash && (*names_)[s] == name) return bucket;
    bucket = (bucket + 1) & mask_;
  }
}

bool EntryIndex::Lists(std::string_view key) const {
  return !keys_.empty() && key_buckets_[FindKey(key, Hash(key))] >= 0;
}

EntryIndex::Match EntryIndex::Take(std::string_view name, std::string_view key) {
  Match match;
  if (keys_.empty()) return match;
  const int exact = name_buckets_[FindName(name, Hash(name))];
  if (exact >= 0) {
    // The entry of exactly this name takes its first line; a later line of
    // the same name goes nowhere else.
    match.listed = true;
    if (!taken_[static_cast<size_t>(exact)]) {
      taken_[static_cast<size_t>(exact)] = 1;
      match.slot = exact;
    }
    return match;
  }
  const size_t bucket = FindKey(key, Hash(key));
  if (key_buckets_[bucket] < 0) return match;
  match.listed = true;
  int slot = waiting_[bucket];
  while (slot >= 0 && taken_[static_cast<size_t>(slot)]) slot = next_[static_cast<size_t>(slot)];
  waiting_[bucket] = slot;
  if (slot >= 0) {
    taken_[static_cast<size_t>(slot)] = 1;
    match.slot = slot;
  }
  return match;
}

DescriptionReader::DescriptionReader(EntryTable& entries, int entry_count, DescriptionStore& store,
                                     std::function<bool(std::string_view key)> holds)
    : entries_(entries), store_(store), holds_(std::move(holds)) {
  index_.Build(entries.Name, entry_count);
}

bool DescriptionReader::AddLine(std::string_view line, std::string_view end, std::string* reason) {
  store_.CountLineEnd(end);
  if (first_line_) {
    first_line_ = false;
    const FileEncoding encoding = EncodingOf(line);
    if (encoding == FileEncoding::kUtf16) {
      if (reason) *reason = std::string(kDescriptionFileName) + " is UTF-16 text, which Quill cannot read";
      return false;
    }
    if (encoding == FileEncoding::kUtf8Bom) {
      store_.utf8_bom = true;
      line.remove_prefix(kUtf8Bom.size());
    }
  }
  using Kind = DescriptionStore::LineKind;
  const DescriptionLine split = SplitDescriptionLine(line);
  if (split.name.empty()) {
    store_.AddKeptLine(line, Kind::kLayout, end);  // an empty or blank line
    return true;
  }
  if (!split.Attaches()) {
    // Only a name: nothing to attach, a place in the layout while it exists.
    if (index_.Lists(split.key) || holds_(split.key)) store_.AddKeptLine(line, Kind::kLayout, end);
    return true;
  }
  const EntryIndex::Match match = index_.Take(split.name, split.key);
  if (match.slot >= 0) {
    const size_t slot = static_cast<size_t>(match.slot);
    entries_.Description[slot].assign(split.description);
    entries_.PeerTail[slot].assign(split.peer_tail);
    store_.AddEntryLine(match.slot, line.substr(0, split.description_start), split.description, end);
    return true;
  }
  // A later line of a listed name, or the line of an entry that is not
  // listed (hidden, system, beyond the table): kept. A name the directory
  // does not hold is dropped.
  if (match.listed || holds_(split.key)) store_.AddKeptLine(line, Kind::kKept, end);
  return true;
}

namespace {

// Neither a description (blanks are none) nor another program's tail.
bool HoldsNothing(const EntryTable& entries, size_t slot) {
  return entries.Description[slot].find_last_not_of(' ') == std::string::npos && entries.PeerTail[slot].empty();
}

// The entry's line after the given head; "" when it holds nothing.
std::string EntryLine(const EntryTable& entries, size_t slot, std::string_view head) {
  if (HoldsNothing(entries, slot)) return {};
  const std::string& description = entries.Description[slot];
  std::string line(head);
  line.append(description, 0, description.find_last_not_of(' ') + 1);  // npos + 1: none of it
  line += entries.PeerTail[slot];
  return line;
}

// The entry's line as Quill writes it; "" when it holds nothing or its name
// cannot stand on a line (counted).
std::string CanonicalLine(const EntryTable& entries, size_t slot, int& names_left_out) {
  const std::string& name = entries.Name[slot];
  if (HoldsNothing(entries, slot)) return {};
  if (!NameFitsOnLine(name)) {
    ++names_left_out;
    return {};
  }
  return EntryLine(entries, slot, QuoteName(name) + " ");
}

}  // namespace

bool ComposeDescriptionFile(const EntryTable& entries, int last_entry, const DescriptionStore& store,
                            bool keep_layout, const DescriptionLineWriter& out, int& names_left_out) {
  using Kind = DescriptionStore::LineKind;
  names_left_out = 0;
  bool writing = true;
  // Each line goes out once the next one is known: only the last line may
  // go without an end, where the file's last line had none. The first one
  // carries the byte-order mark.
  std::string held, held_end;
  bool holding = false, mark_pending = store.utf8_bom;
  auto emit = [&](std::string_view end) {
    if (!mark_pending) return out(held, end);
    mark_pending = false;
    return out(std::string(kUtf8Bom) + held, end);
  };
  auto write = [&](std::string_view line, std::string_view end) {
    if (holding && !emit(held_end.empty() ? store.LineEnd() : std::string_view(held_end))) return false;
    held.assign(line);
    held_end = std::string(end);  // not assign(end): GCC 12 warns falsely (-Wrestrict)
    holding = true;
    return true;
  };
  const std::string_view new_end = keep_layout ? store.LineEnd() : kDosLineEnd;
  auto put = [&](std::string_view line, std::string_view end) {
    if (writing && !line.empty()) writing = write(line, end);
  };
  if (keep_layout) {
    store.ForEachLine([&](const DescriptionStore::StoredLine& line) {
      if (!writing) return;
      if (line.kind != Kind::kEntry) {
        // Lines kept as they were, and the blank and name-only lines of the
        // layout, which write() must see even when empty.
        writing = write(line.text, line.end);
        return;
      }
      const size_t slot = static_cast<size_t>(line.slot);
      if (!store.EntryChanged(line.slot, entries.Description[slot])) {
        std::string same(line.text);
        same += entries.Description[slot];
        same += entries.PeerTail[slot];
        put(same, line.end);
      } else if (!line.text.empty() && line.text[0] != ' ') {
        put(EntryLine(entries, slot, line.text), line.end);  // the name as written, quotes and all
      } else {
        put(CanonicalLine(entries, slot, names_left_out), line.end);
      }
    });
    for (int entry = 0; entry <= last_entry && writing; ++entry) {
      if (!store.HasLine(entry)) put(CanonicalLine(entries, static_cast<size_t>(entry), names_left_out), new_end);
    }
  } else {
    for (int entry = 0; entry <= last_entry && writing; ++entry) {
      put(CanonicalLine(entries, static_cast<size_t>(entry), names_left_out), new_end);
    }
    store.ForEachLine([&](const DescriptionStore::StoredLine& line) {
      if (line.kind == Kind::kKept) put(line.text, new_end);
    });
  }
  if (writing && holding) writing = emit(held_end);
  return writing;
}

}  // namespace app
