// descript.ion read at the attach and written at the save: through DOS, with
// the messages over the list, the merge with another program's changes and
// the file hidden again.
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/description_file.h"
#include "app/program.h"
#include "screen/screen_layout.h"

namespace app {

namespace {

using screen::layout::kMessageRow;

constexpr int kHiddenAttribute = 2;
constexpr int kNormalAttribute = 0;
constexpr int kEveryEntry = 0x16;  // search mask: hidden, system and directories as well
constexpr uint64_t kMegabyte = 1024 * 1024;
// Another program that keeps writing the file wins after this many rounds:
// the save then fails, and the user's edits are still in the table.
constexpr int kMergeRounds = 3;

std::string SizeText(uint64_t bytes) {
  if (bytes < kMegabyte) return std::to_string((bytes + 1023) / 1024) + " KB";
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

// Why a file of this size is not read: what the program may come to hold
// of it, by the costliest shapes measured (200 MB files, read and saved):
// bytes after a ^Z 3.9 times the file, a long line that is not ASCII or a
// long description being edited 2.0, any other 1.0; four times the file,
// so that no file that is read can use up the memory on the way.
constexpr uint64_t kHeldPerFileByte = 4;

std::optional<std::string> TooLargeToHold(uint64_t length, uint64_t available) {
  if (length <= available / kHeldPerFileByte) return std::nullopt;
  return std::string(kDescriptionFileName) + " is too large (" + SizeText(length) + "; " + SizeText(available) +
         " free)";
}

}  // namespace

void Program::AttachDescriptions() {
  ProgramState& s = state_;
  list_.Clear();
  screen_.SetColors(13, 0);
  screen::PrintCentered(screen_, kMessageRow, "Attaching Descriptions, One moment ...");

  s.DescriptionFile = DescriptionFileState{};
  // Where hidden files read as any other, the file stays hidden: a run that
  // is killed leaves it as it found it.
  if (!machine_.config().reads_hidden_files) dos_.FileSetAttributes(kDescriptionFileName, kNormalAttribute);
  std::string reason;
  if (!ReadDescriptionFile(s.Entries, s.DescriptionFile.store, reason, nullptr, line_roles_)) {
    s.DescriptionFile.unreadable = true;
    s.DescriptionFile.unreadable_reason = std::move(reason);
  }
}

bool Program::ReadDescriptionFile(EntryTable& entries, DescriptionStore& store, std::string& reason, bool* absent,
                                  std::vector<LineRole>* roles) {
  ProgramState& s = state_;
  if (roles) roles->clear();
  auto clear_table = [&] {
    const size_t slots = entries.Description.size();
    for (size_t slot = 0; slot < slots; ++slot) {
      entries.Description[slot].clear();
      entries.PeerTail[slot].clear();
    }
  };
  clear_table();
  store.Clear(static_cast<int>(entries.Description.size()));
  auto refuse = [&](std::string why) {
    // Never attached in part: a save must not replace what Quill did not read whole.
    clear_table();
    store.Clear(static_cast<int>(entries.Description.size()));
    reason = std::move(why);
    return false;
  };

  // The file is opened once: the reading itself tells a file that is not
  // there from one that is there but not to be read (a directory, no read
  // permission, a link to nothing), which a save must not replace.
  if (!host_.TextFileOpen(kDescriptionFileName, dos::TextFileMode::kRead, &reason)) {
    host_.TextFileCloseAll();
    int attributes = 0, error = 0;
    dos_.FileGetAttributes(kDescriptionFileName, attributes, error);
    if (error != 0) {
      if (absent) *absent = true;
      return true;
    }
    return refuse(reason.empty() ? std::string(kDescriptionFileName) + " cannot be read" : reason);
  }
  bool read = true;
  const uint64_t length = host_.TextFileLength();
  if (length != 0) {
    if (std::optional<std::string> too_large = TooLargeToHold(length, host_.AvailableMemory())) {
      host_.TextFileCloseAll();
      return refuse(*too_large);
    }
    try {
      store.Reserve(length);
      // Every name the directory holds, read once when the first line of a
      // name that is not listed needs it.
      std::optional<KeySet> directory;
      auto holds = [&](std::string_view key) {
        if (!directory) directory = DirectoryKeys();
        return directory->contains(key);
      };
      DescriptionReader reader(entries, s.EntryCount, store, holds, machine_.config().keep_missing,
                               gone_.empty() ? nullptr : &gone_);
      bool understood = true;
      // Each line is read into the store's room, where a line kept stays:
      // no allocation per line. A line longer than a batch goes into a
      // string of its own, which the store or the entry takes as it is: a
      // long line is held once, wherever it goes.
      std::string apart;
      uint64_t given = 0;  // bytes of the file read so far
      while (understood && !host_.TextFileAtEnd()) {
        bool long_line = false;
        std::string_view line = store.ReadIncoming([&](std::string& room) {
          long_line = host_.TextFileAppendLine(room, &apart, length - std::min(given, length));
        });
        if (long_line) {
          // Room for the rest of the file, of which the line took less than
          // half: given back (the line moved once), so that many long lines
          // never hold room for many files.
          if (apart.capacity() / 2 > apart.size()) apart.shrink_to_fit();
          line = apart;
        } else if (host_.TextFileLineHoldsBreaks()) {
          store.IncomingHoldsBreaks();
        }
        given += line.size() + host_.TextFileLineEnd().size();
        if (std::string_view next; host_.TextFileLineAhead(next)) reader.LookAhead(next);
        understood = reader.AddLine(line, host_.TextFileLineEnd(), host_.TextFileLineNumber(), &reason,
                                    long_line ? &apart : nullptr);
        if (roles) roles->push_back(reader.last_role());
        store.DropIncoming();
      }
      if (!understood || host_.TextFileReadFailed(&reason)) {
        read = refuse(reason);
      } else {
        store.end_mark_and_after = host_.TextFileEndMarkAndAfter();
      }
    } catch (const std::bad_alloc&) {
      read = refuse(std::string(kDescriptionFileName) + " is too large (" + SizeText(length) + ") for the memory free");
    }
  }
  host_.TextFileCloseAll();
  return read;
}

KeySet Program::DirectoryKeys() {
  KeySet keys;
  dos::SearchRecord record(64, ' ');
  dos::FoundEntry entry;
  int error = 0;
  dos_.FindFirst(record, "*.*", kEveryEntry, error, &entry);
  while (error == 0) {
    keys.insert(MatchKey(entry.name));
    dos_.FindNext(record, error, &entry);
  }
  // The directory itself and its parent are in every directory, the root
  // too: a line for `..` is a folder's note (Total Commander writes one).
  keys.insert(".");
  keys.insert("..");
  return keys;
}

bool Program::WriteDescriptionFile(int& lines_written, int& names_left_out, std::string& why) {
  ProgramState& s = state_;
  const DescriptionStore& store = s.DescriptionFile.store;
  const bool keep_layout = machine_.config().keep_layout;
  lines_written = names_left_out = 0;
  // Hidden from its first moment under the name: a save killed after the
  // rename leaves no file that shows.
  if (!host_.TextFileOpen(kDescriptionFileName, dos::TextFileMode::kWrite, &why, kHiddenAttribute)) return false;
  auto write = [&](const ComposedLine& line, std::string_view end) {
    ++lines_written;
    // In its parts, through the host call a piece at a time: a long line
    // is never put together here. It names the line read it comes from.
    if (line.text.empty() && line.after.empty() && line.raw_tail.empty()) {
      return host_.TextFileWriteLine(line.body, end, line.origin, &why);  // a line kept as it was
    }
    const std::string_view parts[] = {line.text, line.body, line.after};
    if (line.raw_tail.empty()) return host_.TextFileWriteLine(parts, end, line.origin, &why);
    // The line's text, then its tail's bytes as they are, then its end.
    return host_.TextFileWriteLine(parts, "", line.origin, &why) && host_.TextFileWriteBytes(line.raw_tail, &why) &&
           (end.empty() || host_.TextFileWriteBytes(end, &why));
  };
  // The kept lines go into the host call's batch as they are copied, each
  // run of them one record.
  class KeptToHost final : public KeptLinesOut {
   public:
    KeptToHost(dos::RuntimeServices& host, int& lines_written, std::string& why)
        : host_(host), lines_written_(lines_written), why_(why) {}
    std::span<char> Room(pc::LineNumber first, size_t at_least) override {
      return host_.TextFileLinesRoom(first, at_least);
    }
    bool Take(size_t bytes, size_t lines) override {
      if (!host_.TextFileTakeLines(bytes, lines)) return false;
      lines_written_ += static_cast<int>(lines);
      return true;
    }
    bool Line(std::string_view text, pc::LineNumber number) override {
      ++lines_written_;
      return host_.TextFileWriteLine(text, kDosLineEnd, number, &why_);
    }

   private:
    dos::RuntimeServices& host_;
    int& lines_written_;
    std::string& why_;
  } kept(host_, lines_written, why);
  bool writing = ComposeDescriptionFile(s.Entries, s.LastEntry, store, keep_layout, write, kept, names_left_out);
  if (writing && lines_written > 0 && !store.end_mark_and_after.empty()) {
    writing = host_.TextFileWriteBytes(store.end_mark_and_after, &why);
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
  EntryTable theirs;
  theirs.Name = s.Entries.Name;
  theirs.Description.assign(slots, std::string());
  theirs.PeerTail.assign(slots, std::string());
  DescriptionStore store;
  bool absent = false;
  if (!ReadDescriptionFile(theirs, store, why, &absent)) return false;
  // Gone again since the check: written anew from the table as it is.
  if (absent) return true;
  const DescriptionStore& base = s.DescriptionFile.store;
  for (int entry = 0; entry <= s.LastEntry; ++entry) {
    const size_t slot = static_cast<size_t>(entry);
    std::string& description = s.Entries.Description[slot];
    if (!base.EntryChanged(entry, description)) {
      description = std::move(theirs.Description[slot]);
    } else if (base.EntryChanged(entry, theirs.Description[slot]) &&
               TrimTrailingBlanks(theirs.Description[slot]) != TrimTrailingBlanks(description)) {
      both_changed[slot] = true;
    }
    s.Entries.PeerTail[slot] = std::move(theirs.PeerTail[slot]);
  }
  s.DescriptionFile.store = std::move(store);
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
  s.DescriptionFile.save_left_changed = false;
  auto fail = [&](std::string why) {
    s.DescriptionFile.save_left_changed = host_.TextFileLeftChanged();
    if (reason) *reason = std::move(why);
    return false;
  };
  if (s.DescriptionFile.unreadable) return fail(s.DescriptionFile.unreadable_reason);

  std::string why;
  int lines_written = 0;
  int names_left_out = 0;
  std::vector<bool> both_changed(s.Entries.Description.size(), false);
  // A file another program wrote since it was read: the user's changes go
  // onto its new content, and the save tries again.
  for (int round = 0; !WriteDescriptionFile(lines_written, names_left_out, why); ++round) {
    if (!host_.TextFileChanged() || round == kMergeRounds) return fail(why);
    if (!MergeOutsideChanges(both_changed, why)) return fail(why);
  }

  // A later save tells its own writing from another program's.
  s.DescriptionFile.store.Saved(s.Entries.Description);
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
