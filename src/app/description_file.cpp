// descript.ion's lines: split, quoted, attached to the entries by name, and
// composed again for a save. Neither the screen nor files: attach_and_save.cpp
// reads and writes the file.
#include "app/description_file.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "dos/ascii_case.h"

namespace app {

std::string MatchKey(std::string_view name) { return dos::UpperAscii(name); }

bool IsDescriptionFileName(std::string_view name) {
  return name.size() == kDescriptionFileName.size() && MatchKey(name) == MatchKey(kDescriptionFileName);
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

namespace {
// No file's name is longer than this (file systems allow 255 bytes): a
// longer one matches none, whatever its bytes after it, and a line that
// is one long name costs no copy of it.
constexpr size_t kLongestMatchedName = 4096;
std::string KeyOfName(std::string_view name) { return MatchKey(name.substr(0, kLongestMatchedName + 1)); }
}  // namespace

namespace {


// The description and tail of a line whose head is known.
void SplitRest(std::string_view line, const LineHead& head, DescriptionLine& result) {
  result.name = head.NameOf(line);
  if (head.description_start == std::string_view::npos) return;
  result.description_start = head.description_start;
  std::string_view text = line.substr(head.description_start);
  const size_t mark = text.find(kPeerTailMark);
  std::string_view description = text.substr(0, mark);
  result.described = description.find_last_not_of(' ') != std::string_view::npos;
  result.description = description;
  if (mark != std::string_view::npos) result.peer_tail = text.substr(mark);
}

}  // namespace

DescriptionLine SplitDescriptionLine(std::string_view line) { return SplitDescriptionLine(line, true); }

DescriptionLine SplitDescriptionLine(std::string_view line, bool keyed) {
  DescriptionLine result;
  const LineHead head = HeadOfLine(line);
  SplitRest(line, head, result);
  if (keyed && !result.name.empty()) result.key = KeyOfName(result.name);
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

bool IsUtf16(std::string_view first_line) {
  return first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF");
}

namespace {
size_t Hash(std::string_view text) { return NameHashOf(text); }
}  // namespace

void KeySet::insert(std::string key) {
  const size_t hash = Hash(key);
  if (!keys_.empty() && buckets_[Find(key, hash)].at >= 0) return;
  auto place = [this](size_t at) {
    const std::string& held = keys_[at];
    Bucket& bucket = buckets_[Find(held, hashes_[at])];
    WordsOf(held, bucket.head, bucket.tail);
    bucket.tag = TagOf(hashes_[at]);
    bucket.size = static_cast<uint32_t>(std::min<size_t>(held.size(), UINT32_MAX));
    bucket.at = static_cast<int32_t>(at);
  };
  keys_.push_back(std::move(key));
  hashes_.push_back(hash);
  if (2 * keys_.size() > buckets_.size()) {
    // At most half full: a probe or two per look-up, in one cache line
    // mostly.
    size_t size = 16;
    while (size < 3 * keys_.size()) size *= 2;
    buckets_.assign(size, Bucket{});
    mask_ = size - 1;
    for (size_t at = 0; at < keys_.size(); ++at) place(at);
  } else {
    place(keys_.size() - 1);
  }
}

namespace {
constexpr uint64_t kSlotBits = 0xFFFFFFFFull;
uint64_t HashHalf(size_t hash) { return static_cast<uint64_t>(hash) & ~kSlotBits; }
}  // namespace

void EntryIndex::Build(const std::vector<std::string>& names, int count) {
  slots_ = static_cast<size_t>(std::max(count, 0));
  size_t size = 16;
  while (size < slots_ * 2) size *= 2;
  mask_ = size - 1;
  names_ = &names;
  taken_.assign(slots_, 0);
  keyed_ = false;
  name_buckets_.assign(size, 0);
  for (size_t slot = 0; slot < slots_; ++slot) {
    const size_t hash = Hash(names[slot]);
    NameBucket& bucket = name_buckets_[FindName(names[slot], hash)];
    if (bucket == 0) bucket = HashHalf(hash) | (slot + 1);
  }
}

void EntryIndex::BuildKeys() {
  keyed_ = true;
  const std::vector<std::string>& names = *names_;
  keys_.resize(slots_);
  key_hashes_.resize(slots_);
  next_.assign(slots_, -1);
  key_buckets_.assign(mask_ + 1, -1);
  waiting_.assign(mask_ + 1, -1);
  std::vector<int> last(mask_ + 1, -1);  // per key bucket: its last slot so far
  for (size_t slot = 0; slot < slots_; ++slot) {
    keys_[slot] = MatchKey(names[slot]);
    key_hashes_[slot] = Hash(keys_[slot]);
    const size_t bucket = FindKey(keys_[slot], key_hashes_[slot]);
    if (key_buckets_[bucket] < 0) {
      key_buckets_[bucket] = waiting_[bucket] = static_cast<int>(slot);
    } else {
      next_[static_cast<size_t>(last[bucket])] = static_cast<int>(slot);
    }
    last[bucket] = static_cast<int>(slot);
  }
}

size_t EntryIndex::FindKey(std::string_view key, size_t hash) const {
  size_t bucket = hash & mask_;
  for (;;) {
    const int slot = key_buckets_[bucket];
    if (slot < 0) return bucket;
    const size_t s = static_cast<size_t>(slot);
    if (key_hashes_[s] == hash && SameName(keys_[s], key)) return bucket;
    bucket = (bucket + 1) & mask_;
  }
}

size_t EntryIndex::FindName(std::string_view name, size_t hash) const {
  const uint64_t half = HashHalf(hash);
  for (size_t bucket = hash & mask_;; bucket = (bucket + 1) & mask_) {
    const NameBucket held = name_buckets_[bucket];
    if (held == 0) return bucket;
    if ((held & ~kSlotBits) == half && SameName((*names_)[(held & kSlotBits) - 1], name)) return bucket;
  }
}

bool EntryIndex::Lists(std::string_view key) {
  if (slots_ == 0) return false;
  if (!keyed_) BuildKeys();
  return key_buckets_[FindKey(key, Hash(key))] >= 0;
}

EntryIndex::Match EntryIndex::Take(std::string_view name, size_t hash, std::string& key) {
  Match match;
  if (slots_ == 0) return match;
  const NameBucket exact = name_buckets_[FindName(name, hash)];
  if (exact != 0) {
    // The entry of exactly this name takes its first line; a later line of
    // the same name goes nowhere else.
    const size_t slot = (exact & kSlotBits) - 1;
    match.listed = true;
    if (!taken_[slot]) {
      taken_[slot] = 1;
      match.slot = static_cast<int>(slot);
    }
    return match;
  }
  if (!keyed_) BuildKeys();
  if (key.empty()) key = KeyOfName(name);  // where the caller left it to be worked out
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
                                     std::function<bool(std::string_view key)> holds, bool keep_missing,
                                     const KeySet* gone)
    : entries_(entries), store_(store), holds_(std::move(holds)), keep_missing_(keep_missing), gone_(gone) {
  index_.Build(entries.Name, entry_count);
}

bool IsEscapedTail(std::string_view peer_tail) { return peer_tail.size() == 2 && peer_tail[0] == kPeerTailMark; }

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Every \n of Total Commander's form as a line break.
std::string EscapesAsBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, kEscapedBreak.size()) == kEscapedBreak) {
      out.push_back(kLineBreak);
      at += kEscapedBreak.size();
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

}  // namespace

bool DescriptionReader::ContinuesAfterBlank(std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return false;  // a blank line
  // " a.txt text" is also a line of a.txt, as 4DOS reads it: where the
  // directory holds the name, the line is its own.
  const std::string_view name = HeadOfLine(line).NameOf(line);
  return name.empty() || !Holds(KeyOfName(name));
}


bool DescriptionReader::AddLineInGeneral(std::string_view line, std::string_view end, pc::LineNumber number,
                                         std::string* reason, std::string* owner, const Ahead* looked_ahead) {
  store_.CountLineEnd(end);
  if (first_line_) {
    first_line_ = false;
    inline_keeps_ = gone_ == nullptr;
    if (IsUtf16(line)) {
      if (reason) *reason = std::string(kDescriptionFileName) + " is UTF-16 text, which Quill cannot read";
      return false;
    }
  }
  using Kind = DescriptionStore::LineKind;
  // A line kept as it is: taken where it has a string of its own.
  auto keep = [&](Kind kind) { Keep(line, kind, end, number, owner); };
  last_role_ = LineRole::kOwn;
  if (Continues(line)) {
    last_role_ = LineRole::kFurther;
    // A further line of what the line above was: of its entry's
    // description, kept with it, or dropped with it.
    if (above_ == Above::kEntry) {
      std::string& description = entries_.Description[static_cast<size_t>(above_slot_)];
      description.push_back(kLineBreak);
      description.append(line);
      store_.AddEntryPart(above_slot_, line, end, number);
      store_.SetForm(above_slot_, MultiLineForm::kContinued);
    } else if (above_ == Above::kKept) {
      keep(Kind::kKept);
    }
    return true;
  }
  const bool stray = above_ == Above::kNothing && !line.empty() && IsBlank(line[0]);
  above_ = Above::kNothing;
  // The name once, and the rest of the line only where an entry takes it;
  // the key only where it is asked for: most lines are found by their name.
  // The head and the name's hash worked out already where the line was
  // looked at ahead.
  LineHead worked_out;
  size_t hash;
  if (looked_ahead) {
    hash = looked_ahead->hash;
  } else {
    worked_out = HeadOfLine(line);
    hash = NameHashOf(worked_out.NameOf(line));
  }
  const LineHead& head = looked_ahead ? looked_ahead->head : worked_out;
  const std::string_view name = head.NameOf(line);
  std::string key_of_name;
  auto key = [&]() -> std::string_view {
    if (key_of_name.empty()) key_of_name = KeyOfName(name);
    return key_of_name;
  };
  if (stray && !name.empty() && !Holds(key())) last_role_ = LineRole::kStray;
  if (!name.empty() && gone_ && gone_->count(name)) {
    above_ = Above::kDropped;  // its further lines go with it
    return true;
  }
  if (name.empty()) {
    keep(Kind::kLayout);  // an empty or blank line
    return true;
  }
  if (!head.attaches) {
    // Only a name: nothing to attach, a place in the layout while it exists;
    // the further lines of one that is not there go with it, as a
    // description's do, rather than join the line above it.
    if (keep_missing_ || Holds(key())) {
      keep(Kind::kLayout);
    } else {
      above_ = Above::kDropped;
    }
    return true;
  }
  // A name seen before whose lines are kept whatever comes (no entry is
  // listed under it and the directory holds it, or every entry of it has
  // its line): kept again, without a look in the index.
  if (held_apart_.contains(name, hash)) {
    keep(Kind::kKept);
    above_ = Above::kKept;
    return true;
  }
  const EntryIndex::Match match = index_.Take(name, hash, key_of_name);
  if (match.slot >= 0) {
    DescriptionLine split;
    SplitRest(line, head, split);
    const size_t slot = static_cast<size_t>(match.slot);
    // A description of more than one line: the host gives a UTF-8 file's
    // no-break spaces that join lines as line breaks; Total Commander's
    // \n stand for them where its tail ends the line. A description of
    // either form goes on in no further line.
    MultiLineForm form = MultiLineForm::kNone;
    std::string& description = entries_.Description[slot];
    bool taken = false;
    if (split.description.find(kLineBreak) != std::string_view::npos) {
      form = MultiLineForm::kJoined;
      taken = true;
    } else if (IsEscapedTail(split.peer_tail) && split.description.find(kEscapedBreak) != std::string_view::npos) {
      form = MultiLineForm::kEscaped;
      description = EscapesAsBreaks(split.description);
    } else {
      taken = true;
      above_ = Above::kEntry;
      above_slot_ = match.slot;
    }
    entries_.PeerTail[slot].assign(split.peer_tail);
    // Taken before the line goes into the store: a line read into the
    // store's room is cut to its head there.
    const bool own = taken && owner != nullptr;
    if (taken && !own) description.assign(split.description);
    store_.AddEntryLine(match.slot, line.substr(0, split.description_start), own ? split.description : description, end,
                        number);
    if (own) {
      // The line's own string becomes the description: cut to it in place.
      const size_t start = static_cast<size_t>(split.description.data() - owner->data());
      const size_t length = split.description.size();
      description = std::move(*owner);
      description.resize(start + length);
      description.erase(0, start);
    }
    if (form != MultiLineForm::kNone) store_.SetForm(match.slot, form);
    return true;
  }
  // A later line of a listed name, or the line of an entry that is not
  // listed (hidden, system, beyond the table): kept. A name the directory
  // does not hold is dropped, unless such lines are kept.
  const bool held = !match.listed && !keep_missing_ && holds_(key());
  const bool kept = match.listed || keep_missing_ || held;
  // A listed name without an entry free stays so: every later line of it
  // is kept too.
  if (held || match.listed) held_apart_.insert(std::string(name));
  if (kept) keep(Kind::kKept);
  above_ = kept ? Above::kKept : Above::kDropped;
  return true;
}

namespace {

using ComposedLines = std::vector<ComposedLine>;

// Neither a description (blanks and line breaks are none) nor another
// program's tail.
bool HoldsNothing(const EntryTable& entries, size_t slot) {
  return entries.Description[slot].find_first_not_of(std::string{' ', kLineBreak}) == std::string::npos &&
         entries.PeerTail[slot].empty();
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);  // npos + 1: none of it
}

}  // namespace

MultiLineForm WrittenForm(const EntryTable& entries, const DescriptionStore& store, size_t slot) {
  const int entry = static_cast<int>(slot);
  MultiLineForm form = store.FormOf(entry);
  if (form == MultiLineForm::kNone) form = store.NewForm();
  // Another program's tail stays at the end of the line: its own data,
  // which Total Commander's tail cannot stand beside.
  const std::string& tail = entries.PeerTail[slot];
  if (form == MultiLineForm::kEscaped && !tail.empty() && !IsEscapedTail(tail)) form = MultiLineForm::kContinued;
  return form;
}

// trim: trailing blanks go, and so do the further lines of the continued
// form that hold nothing (they would read back as no line of it); else the
// text is written as it is, as for a description not edited.
std::vector<ComposedLine> ComposeEntryLines(std::string_view head, std::string_view description, std::string_view tail,
                                            MultiLineForm form, bool trim) {
  const std::string_view text = trim ? WithoutTrailingBlanks(description) : description;
  auto one_line = [&](std::string_view body, std::string_view raw_tail = {}) {
    std::string line(head);
    line += body;
    line += tail;
    return ComposedLines{{std::move(line), raw_tail, {}, {}, pc::kNewLine}};
  };
  // A long description is written from the entry, where it stays.
  constexpr size_t kLongDescription = 4096;
  if (text.find(kLineBreak) == std::string_view::npos) {
    if (text.size() <= kLongDescription) return one_line(text);
    ComposedLine line{std::string(head), {}, text, std::string(tail), pc::kNewLine};
    ComposedLines lines;
    lines.push_back(std::move(line));
    return lines;
  }
  switch (form) {
    case MultiLineForm::kEscaped: {
      std::string escaped;
      for (char c : text) {
        if (c == kLineBreak) {
          escaped += kEscapedBreak;
        } else {
          escaped.push_back(c);
        }
      }
      return one_line(escaped, tail.empty() ? kNewEscapedTail : std::string_view());
    }
    case MultiLineForm::kContinued: {
      ComposedLines lines;
      for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(kLineBreak, at), text.size());
        std::string_view part = text.substr(at, next - at);
        at = next + 1;
        if (trim) {
          part = WithoutTrailingBlanks(part);
          // The first line carries the entry and the further lines after
          // it where it reads as described (a tab is text there) or holds a
          // tail; else it would be a name alone, which takes none, and the
          // next line moves up. A further line of blanks and tabs would
          // read as a blank line of its own.
          const bool stands =
              lines.empty() ? !part.empty() || !tail.empty() : part.find_first_not_of(" \t") != std::string_view::npos;
          if (!stands) continue;
        }
        if (lines.empty()) {
          lines = one_line(part);
        } else {
          // Each further line starts with a blank.
          std::string further;
          if (part.empty() || !IsBlank(part.front())) further.push_back(' ');
          further += part;
          lines.push_back({std::move(further), {}, {}, {}, pc::kNewLine});
        }
      }
      return lines;
    }
    default: return one_line(text);  // the host writes each line break as a no-break space
  }
}

namespace {

// The entry's lines after the given head; none when it holds nothing. Each
// comes from the line of the entry it stands for: the first from the
// entry's line, the further ones from its further lines in turn.
ComposedLines EntryLines(const EntryTable& entries, const DescriptionStore& store, size_t slot, std::string_view head,
                         bool trim) {
  if (HoldsNothing(entries, slot)) return {};
  ComposedLines lines = ComposeEntryLines(head, entries.Description[slot], entries.PeerTail[slot],
                                          WrittenForm(entries, store, slot), trim);
  const int entry = static_cast<int>(slot);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].origin = i == 0 ? store.LineOf(entry) : store.PartOf(entry, i - 1);
  return lines;
}

// The entry's lines as Quill writes them; none when it holds nothing or its
// name cannot stand on a line (counted).
ComposedLines CanonicalLines(const EntryTable& entries, const DescriptionStore& store, size_t slot,
                             int& names_left_out) {
  const std::string& name = entries.Name[slot];
  if (HoldsNothing(entries, slot)) return {};
  if (!NameFitsOnLine(name)) {
    ++names_left_out;
    return {};
  }
  return EntryLines(entries, store, slot, QuoteName(name) + " ", true);
}

}  // namespace

bool ComposeDescriptionFile(const EntryTable& entries, int last_entry, const DescriptionStore& store, bool keep_layout,
                            const DescriptionLineWriter& out, KeptLinesOut& kept, int& names_left_out) {
  using Kind = DescriptionStore::LineKind;
  names_left_out = 0;
  bool writing = true;
  // Each line goes out once the next one is known: only the last line may
  // go without an end, where the file's last line had none. Every end is
  // one of the constant ones (the store's, or CR LF), so a view holds it.
  ComposedLine held;
  std::string_view held_end;
  bool holding = false;
  // Hands the held line on before one of this end, empty or not.
  auto release = [&](bool next_empty, std::string_view end) {
    if (!holding) return true;
    std::string_view held_ends = held_end.empty() ? store.LineEnd() : held_end;
    // A lone CR, then an empty line whose end is LF, would read back as
    // one CR LF: the two lines stay two (a line left out between them
    // kept them apart).
    const std::string_view next_end = end.empty() ? store.LineEnd() : end;
    if (held_ends == "\r" && next_empty && next_end.starts_with('\n')) held_ends = kDosLineEnd;
    return out(held, held_ends);
  };
  auto write = [&](ComposedLine line, std::string_view end) {
    if (!release(line.Empty() && line.raw_tail.empty(), end)) return false;
    held = std::move(line);
    held_end = end;
    holding = true;
    return true;
  };
  // A line kept as it was, held without a line of its own being made: the
  // kept lines are most of a big file.
  auto keep = [&](const DescriptionStore::StoredLine& stored, std::string_view end) {
    if (!release(stored.text.empty(), end)) return false;
    held.text.clear();
    held.after.clear();
    held.raw_tail = {};
    held.body = stored.text;
    held.origin = stored.number;
    held_end = end;
    holding = true;
    return true;
  };
  const std::string_view new_end = keep_layout ? store.LineEnd() : kDosLineEnd;
  auto put = [&](ComposedLine line, std::string_view end) {
    if (writing && !line.Empty()) writing = write(std::move(line), end);
  };
  auto put_all = [&](ComposedLines lines, std::string_view end) {
    for (ComposedLine& line : lines) put(std::move(line), end);
  };
  if (keep_layout) {
    // The further lines of an entry's description, each written where a
    // further line of it stood, with that line's end; the rest after them.
    ComposedLines pending;
    size_t next_pending = 0;
    // A further line past those read is new.
    auto flush = [&] {
      for (; next_pending < pending.size(); ++next_pending) {
        pending[next_pending].origin = pc::kNewLine;
        put(std::move(pending[next_pending]), new_end);
      }
      pending.clear();
      next_pending = 0;
    };
    store.ForEachLine([&](const DescriptionStore::StoredLine& line) {
      if (!writing) return;
      if (line.kind == Kind::kPart) {
        if (next_pending < pending.size()) {
          pending[next_pending].origin = line.number;
          put(std::move(pending[next_pending++]), line.end);
        }
        return;
      }
      flush();
      if (line.kind != Kind::kEntry) {
        // Lines kept as they were, and the blank and name-only lines of the
        // layout, which write() must see even when empty.
        writing = keep(line, line.end);
        return;
      }
      const size_t slot = static_cast<size_t>(line.slot);
      ComposedLines lines;
      if (!store.EntryChanged(line.slot, entries.Description[slot])) {
        lines = EntryLines(entries, store, slot, line.text, false);
      } else if (!line.text.empty() && line.text[0] != ' ') {
        lines = EntryLines(entries, store, slot, line.text, true);  // the name as written, quotes and all
      } else {
        lines = CanonicalLines(entries, store, slot, names_left_out);
      }
      if (lines.empty()) return;
      put(std::move(lines.front()), line.end);
      pending.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
    });
    flush();
    for (int entry = 0; entry <= last_entry && writing; ++entry) {
      if (!store.HasLine(entry))
        put_all(CanonicalLines(entries, store, static_cast<size_t>(entry), names_left_out), new_end);
    }
  } else {
    for (int entry = 0; entry <= last_entry && writing; ++entry) {
      put_all(CanonicalLines(entries, store, static_cast<size_t>(entry), names_left_out), new_end);
    }
    // Every line ends alike here, so none waits for the next: the line held
    // goes, then the kept lines a run at a time.
    if (writing && holding) writing = out(held, held_end);
    holding = false;
    if (writing) writing = store.WriteKeptLines(kept);
  }
  if (writing && holding) writing = out(held, held_end);
  return writing;
}

}  // namespace app
