// Reading descript.ion into the entry table and writing it back.
#include "app/description_file.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "app/program.h"

namespace app {

namespace {

constexpr int kMessageRow = 12;
constexpr int kHiddenAttribute = 2;
constexpr int kNormalAttribute = 0;
constexpr size_t kLongestCheckableName = 79;  // what a DOS call passes on
constexpr int kMergeRounds = 3;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string MatchKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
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
  return std::any_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t' || c == ','; });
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
  if (name.find_first_of("\r\n") != std::string_view::npos) return false;
  return name.find('"') == std::string_view::npos || (!NeedsQuotes(name) && !name.starts_with('"'));
}

FileEncoding EncodingOf(std::string_view first_line) {
  if (first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF")) return FileEncoding::kUtf16;
  if (first_line.starts_with(kUtf8Bom)) return FileEncoding::kUtf8Bom;
  return FileEncoding::kPlain;
}

void EntryIndex::Build(const std::vector<std::string>& names, int count) {
  const size_t slots = static_cast<size_t>(std::max(count, 0));
  size_t size = 16;
  while (size < slots * 2) size *= 2;
  mask_ = size - 1;
  keys_.resize(slots);
  hashes_.resize(slots);
  next_.assign(slots, -1);
  buckets_.assign(size, -1);
  waiting_.assign(size, -1);
  last_.assign(size, -1);
  for (size_t slot = 0; slot < slots; ++slot) {
    keys_[slot] = MatchKey(names[slot]);
    hashes_[slot] = std::hash<std::string_view>{}(keys_[slot]);
    const size_t bucket = Find(keys_[slot], hashes_[slot]);
    if (buckets_[bucket] < 0) {
      buckets_[bucket] = waiting_[bucket] = static_cast<int>(slot);
    } else {
      next_[static_cast<size_t>(last_[bucket])] = static_cast<int>(slot);
    }
    last_[bucket] = static_cast<int>(slot);
  }
}

size_t EntryIndex::Find(std::string_view key, size_t hash) const {
  size_t bucket = hash & mask_;
  for (;;) {
    const int slot = buckets_[bucket];
    if (slot < 0) return bucket;
    const size_t s = static_cast<size_t>(slot);
    if (hashes_[s] == hash && keys_[s] == key) return bucket;
    bucket = (bucket + 1) & mask_;
  }
}

bool EntryIndex::Lists(std::string_view key) const {
  return !keys_.empty() && buckets_[Find(key, std::hash<std::string_view>{}(key))] >= 0;
}

int EntryIndex::Take(std::string_view key) {
  if (keys_.empty()) return -1;
  const size_t bucket = Find(key, std::hash<std::string_view>{}(key));
  const int slot = waiting_[bucket];
  if (slot >= 0) waiting_[bucket] = next_[static_cast<size_t>(slot)];
  return slot;
}

void Program::AttachDescriptions() {
  ProgramState& s = state_;
  screen_.ScrollUp(5, 1, 21, 80, 0);
  screen_.SetColors(13, 0);
  screen::PrintCentered(screen_, kMessageRow, "Attaching Descriptions, One moment ...");

  // Where hidden files read as any other, the file stays hidden: a run that
  // is killed leaves it as it found it.
  if (!machine_.config().reads_hidden_files) dos_.FileSetAttributes(kDescriptionFileName, kNormalAttribute);
  s.DescriptionFile = DescriptionFileState{};
  ReadDescriptionFile(s.Entries.Description, s.Entries.PeerTail, s.DescriptionFile);
  s.Entries.ReadDescription = s.Entries.Description;
}

void Program::ReadDescriptionFile(std::vector<std::string>& descriptions, std::vector<std::string>& tails,
                                  DescriptionFileState& file) {
  ProgramState& s = state_;
  for (size_t slot = 0; slot < descriptions.size(); ++slot) {
    descriptions[slot].clear();
    tails[slot].clear();
  }
  file = DescriptionFileState{};

  std::string reason;
  if (!dos_.FileExists(kDescriptionFileName)) {
    // There, but not to be read (a directory, no read permission, a link to
    // nothing): a save must not replace what Quill never saw. The reading
    // says why; without anything there it notes that nothing was.
    const bool opened = host_.TextFileOpen(kDescriptionFileName, dos::TextFileMode::kRead, &reason);
    host_.TextFileCloseAll();
    int attributes = 0, error = 0;
    dos_.FileGetAttributes(kDescriptionFileName, attributes, error);
    if (error == 0 || opened) {
      file.unreadable = true;
      file.unreadable_reason = opened || reason.empty() ? std::string(kDescriptionFileName) + " cannot be read" : reason;
    }
    return;
  }
  if (!host_.TextFileOpen(kDescriptionFileName, dos::TextFileMode::kRead, &reason)) {
    // It is there but cannot be read: a save must not replace what it holds.
    file.unreadable = true;
    file.unreadable_reason = reason;
    host_.TextFileCloseAll();
    return;
  }
  if (host_.TextFileLength() != 0) {
    EntryIndex index;
    index.Build(s.Entries.Name, s.EntryCount);
    std::unordered_set<std::string> kept_keys;
    bool first_line = true;
    while (!host_.TextFileAtEnd()) {
      std::string line = host_.TextFileReadLine();
      if (first_line) {
        first_line = false;
        FileEncoding encoding = EncodingOf(line);
        if (encoding == FileEncoding::kUtf16) {
          file.unreadable = true;
          file.unreadable_reason = std::string(kDescriptionFileName) + " is UTF-16 text, which Quill cannot read";
          break;
        }
        if (encoding == FileEncoding::kUtf8Bom) {
          file.utf8_bom = true;
          line.erase(0, kUtf8Bom.size());
        }
      }
      DescriptionLine split = SplitDescriptionLine(line);
      if (!split.described) continue;
      const int slot = index.Take(split.key);
      if (slot >= 0) {
        descriptions[static_cast<size_t>(slot)].assign(split.description);
        tails[static_cast<size_t>(slot)].assign(split.peer_tail);
        continue;
      }
      if (index.Lists(split.key) || kept_keys.count(split.key)) continue;  // a repeated line
      // A name too long for a DOS call cannot be looked up; its line is kept
      // rather than lost.
      if (split.name.size() > kLongestCheckableName || dos_.FileExists(split.name)) {
        kept_keys.insert(std::move(split.key));
        file.unlisted_lines.push_back(std::move(line));
      }
    }
  }
  host_.TextFileCloseAll();
}

bool Program::WriteDescriptionFile(int& lines_written, int& names_left_out, std::string& why) {
  ProgramState& s = state_;
  lines_written = names_left_out = 0;
  if (!host_.TextFileOpen(kDescriptionFileName, dos::TextFileMode::kWrite, &why)) return false;
  bool writing = true;
  auto write = [&](std::string_view line) {
    std::string first;
    if (lines_written == 0 && s.DescriptionFile.utf8_bom) {
      first = kUtf8Bom;
      first += line;
      line = first;
    }
    ++lines_written;
    writing = host_.TextFileWriteLine(line, &why);
  };
  for (int entry = 0; entry <= s.LastEntry && writing; ++entry) {
    const size_t slot = static_cast<size_t>(entry);
    std::string description = TrimTrailingBlanks(s.Entries.Description[slot]);
    if (description.empty()) continue;
    const std::string& name = s.Entries.Name[slot];
    if (!NameFitsOnLine(name)) {
      ++names_left_out;
      continue;
    }
    std::string line = QuoteName(name);
    line += ' ';
    line += description;
    line += s.Entries.PeerTail[slot];
    write(line);
  }
  for (size_t i = 0; i < s.DescriptionFile.unlisted_lines.size() && writing; ++i) {
    write(s.DescriptionFile.unlisted_lines[i]);
  }
  if (!writing) {
    host_.TextFileCloseAll();  // gives up the new file; the old one stays
    return false;
  }
  return host_.TextFileCloseAll(&why);
}

bool Program::MergeOutsideChanges(std::vector<bool>& both_changed, std::string& why) {
  ProgramState& s = state_;
  const size_t slots = s.Entries.Description.size();
  std::vector<std::string> theirs(slots), tails(slots);
  DescriptionFileState file;
  ReadDescriptionFile(theirs, tails, file);
  if (file.unreadable) {
    why = file.unreadable_reason;
    return false;
  }
  for (int entry = 0; entry <= s.LastEntry; ++entry) {
    const size_t slot = static_cast<size_t>(entry);
    std::string& description = s.Entries.Description[slot];
    const std::string base = TrimTrailingBlanks(s.Entries.ReadDescription[slot]);
    const std::string mine = TrimTrailingBlanks(description);
    const std::string other = TrimTrailingBlanks(theirs[slot]);
    if (mine == base) {
      description = theirs[slot];
    } else if (other != base && other != mine) {
      both_changed[slot] = true;
    }
    s.Entries.PeerTail[slot] = std::move(tails[slot]);
    s.Entries.ReadDescription[slot] = std::move(theirs[slot]);
  }
  file.save_note = std::move(s.DescriptionFile.save_note);
  s.DescriptionFile = std::move(file);
  return true;
}

std::string Program::MergeNote(int both_changed) {
  if (both_changed <= 0) return {};
  if (both_changed == 1) return "Saved; 1 description was also changed by another program: yours was kept";
  return "Saved; " + std::to_string(both_changed) + " descriptions were also changed by another program: yours kept";
}

bool Program::SaveDescriptions(std::string* reason) {
  ProgramState& s = state_;
  screen::PrintCentered(screen_, kMessageRow, "Saving Descriptions ...");
  s.DescriptionFile.save_note.clear();
  s.DescriptionFile.merge_note.clear();
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  if (s.DescriptionFile.unreadable) return fail(s.DescriptionFile.unreadable_reason);

  std::string why;
  int lines_written = 0;
  int names_left_out = 0;
  std::vector<bool> both_changed(s.Entries.Description.size(), false);
  // Another program that keeps writing the file wins after a few rounds:
  // the save then fails, and the user's edits are still in the table.
  for (int round = 0; !WriteDescriptionFile(lines_written, names_left_out, why); ++round) {
    if (!host_.TextFileChanged() || round == kMergeRounds) return fail(why);
    if (!MergeOutsideChanges(both_changed, why)) return fail(why);
  }

  if (lines_written > 0) {
    dos_.FileSetAttributes(kDescriptionFileName, kHiddenAttribute);
  } else {
    int error = 0;
    dos_.FileDelete(kDescriptionFileName, error);
  }
  if (names_left_out == 1) {
    s.DescriptionFile.save_note = "Saved, but 1 description was left out: its name cannot stand on a line";
  } else if (names_left_out > 1) {
    s.DescriptionFile.save_note = "Saved, but " + std::to_string(names_left_out) +
                                  " descriptions were left out: their names cannot stand on a line";
  }
  s.DescriptionFile.merge_note =
      MergeNote(static_cast<int>(std::count(both_changed.begin(), both_changed.end(), true)));
  return true;
}

void Program::HideDescriptionFile() { dos_.FileSetAttributes(kDescriptionFileName, kHiddenAttribute); }

}  // namespace app
