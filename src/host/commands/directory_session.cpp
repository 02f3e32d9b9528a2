#include "host/commands/directory_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "app/description_file.h"
#include "app/program.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "pc/host_port.h"
#include "pc/machine.h"
#include "text/encoded_file_system.h"
#include "text/encoded_text_files.h"
#include "text/run_encoding.h"

namespace commands {

namespace {

// The machine's host without a display: nothing to show, nothing to wait
// for. The program's phases that a command runs never poll the keyboard.
class NoDisplay final : public pc::HostPort {
 public:
  void Idle(pc::Machine&, std::chrono::microseconds) override {}
  pc::Clock::time_point Now() override { return pc::Clock::now(); }
  void SleepUntil(pc::Machine&, pc::Clock::time_point) override {}
  void Tone(int, double) override {}
  void ConsoleBell() override {}
};

}  // namespace

struct DirectorySession::Run {
  // The directory is read once for the encoding, the scan and the names'
  // look-ups; the encoding is judged with the program's own text files,
  // which keep the description file's reading open for the program.
  Run(const pc::MachineConfig& settings, std::string_view text)
      : disk_text_files(&disk_files.names()),
        encoding(posix::ChooseRunEncoding(posix::CodingOf(settings.codepage), disk_text_files, disk_files.names(), {},
                                          text)),
        files(disk_files, *encoding.encoding, &disk_files.names()),
        text_files(disk_text_files, *encoding.encoding, encoding.chosen, encoding.plain),
        services(std::vector<std::string>{}),
        machine(host, files, text_files, services, Fitted(settings)),
        program(machine) {
    files.ShowAll(encoding.listed);
    text_files.set_file_system(files);
    text_files.TakeJudged(std::move(encoding.judged));
  }
  pc::MachineConfig Fitted(pc::MachineConfig config) const {
    config.cut_mark = encoding.encoding->CutMark();
    config.reads_hidden_files = true;  // POSIX reads a hidden file as any other
    return config;
  }
  posix::PosixFileSystem disk_files;
  posix::PosixTextFiles disk_text_files;
  posix::RunEncoding encoding;
  posix::EncodedFileSystem files;
  posix::EncodedTextFiles text_files;
  posix::PosixServices services;
  NoDisplay host;
  pc::Machine machine;
  app::Program program;
  std::unordered_map<std::string, int> slots;   // name on disk -> slot
  std::vector<std::string> heads;               // per slot: its line up to the description, as read
  std::vector<std::vector<std::string>> parts;  // per slot: its further lines (the continued form), as read
};

DirectorySession::DirectorySession(const std::string& directory, const pc::MachineConfig& settings,
                                   std::string_view text, const std::vector<std::string>& gone,
                                   std::vector<app::LineRole>* roles)
    : directory_(directory) {
  home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(directory.c_str()) != 0) {
    error_ = std::string("cannot enter the directory: ") + std::strerror(errno);
    return;
  }
  here_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  run_ = std::make_unique<Run>(settings, text);
  app::ProgramState& s = run_->program.state();
  // Every entry, however many, and one that a move expects: the table's
  // limit is the screen's.
  s.MaxSlot = static_cast<int>(run_->encoding.listed->names().size()) + 1;
  s.Entries.Allocate(s.MaxSlot + 1);
  run_->program.ScanDirectory();
  s.LastEntry = s.EntryCount - 1;
  for (const std::string& name : gone) run_->program.ForgetLinesOf(run_->files.Shown(name));
  run_->program.NoteLineRoles(roles);
  run_->program.AttachDescriptions();
  run_->program.NoteLineRoles(nullptr);
  if (s.DescriptionFile.unreadable) error_ = s.DescriptionFile.unreadable_reason;
  run_->heads.assign(s.Entries.Name.size(), std::string());
  run_->parts.assign(s.Entries.Name.size(), {});
  int last_entry = -1;
  s.DescriptionFile.store.ForEachLine([&](const app::DescriptionStore::StoredLine& line) {
    using Kind = app::DescriptionStore::LineKind;
    if (line.kind == Kind::kEntry) run_->heads[static_cast<size_t>(line.slot)] = line.text;
    if (line.kind == Kind::kPart && last_entry >= 0)
      run_->parts[static_cast<size_t>(last_entry)].emplace_back(line.text);
    if (line.kind != Kind::kPart) last_entry = line.kind == Kind::kEntry ? line.slot : -1;
  });
  for (int slot = 0; slot < s.EntryCount; ++slot) run_->slots.emplace(run_->files.OnDisk(s.Entries.Name[slot]), slot);
  // Paths outside the session stay the caller's.
  if (home_ >= 0) (void)fchdir(home_);
}

DirectorySession::~DirectorySession() {
  run_.reset();
  if (home_ >= 0) close(home_);
  if (here_ >= 0) close(here_);
}

std::vector<std::string> DirectorySession::Names() const {
  std::vector<std::string> names;
  if (!run_) return names;
  const app::ProgramState& s = run_->program.state();
  for (int slot = 0; slot < s.EntryCount; ++slot) names.push_back(run_->files.OnDisk(s.Entries.Name[slot]));
  return names;
}

int DirectorySession::Slot(std::string_view name) const {
  if (!run_) return -1;
  auto it = run_->slots.find(std::string(name));
  return it == run_->slots.end() ? -1 : it->second;
}

pc::TextCoding DirectorySession::Coding() const { return run_ ? run_->encoding.encoding->file() : pc::TextCoding{}; }

std::string DirectorySession::ToUtf8(std::string_view bytes) const {
  const pc::TextCoding coding = Coding();
  if (coding.utf8()) return std::string(bytes);
  std::string out;
  for (char byte : bytes) {
    // Below 80h every page is ASCII; its control codes stay what they are
    // (a ^D is no glyph here).
    const uint8_t code = static_cast<uint8_t>(byte);
    const char32_t c = code < 0x80 ? code : coding.page->Character(code);
    pc::AppendUtf8(out, c == pc::kNoCharacter ? U'\uFFFD' : c);
  }
  return out;
}

std::optional<std::string> DirectorySession::InFileEncoding(std::string_view utf8) const {
  const pc::TextCoding coding = Coding();
  if (coding.utf8()) return std::string(utf8);
  std::string bytes = run_->encoding.encoding->FromUtf8(utf8, coding);
  // FromUtf8 writes a question mark for what the page lacks.
  size_t marks = 0;
  for (char c : utf8) marks += c == pc::kPlaceholder;
  for (char c : bytes) marks -= c == pc::kPlaceholder;
  if (marks != 0) return std::nullopt;
  return bytes;
}

namespace {

// Text whose display codes are its bytes in every encoding: ASCII, with no
// placeholder (which may stand for other bytes) and no line break (a
// UTF-8 file's no-break space).
bool ComesBackAsItself(std::string_view text) {
  return pc::IsAscii(text) && text.find(pc::kPlaceholder) == std::string_view::npos &&
         text.find(app::kLineBreak) == std::string_view::npos;
}

using app::kLineBreak;
using app::MultiLineForm;

std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    const size_t next = text.find(kLineBreak, at);
    lines.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return lines;
    at = next + 1;
  }
}

std::string Joined(const std::vector<std::string>& lines, std::string_view with) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += with;
    out += lines[i];
  }
  return out;
}

// Total Commander's form of display text: \n for each line break.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == kLineBreak) {
      out += app::kEscapedBreak;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

Described DirectorySession::Get(std::string_view name) { return Describe(name, false); }

Described DirectorySession::Take(std::string_view name) { return Describe(name, true); }

Described DirectorySession::Describe(std::string_view name, bool take) {
  Described described;
  described.name = std::string(name);
  const int slot = Slot(name);
  if (slot < 0) return described;
  const app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  described.has_line = s.DescriptionFile.store.HasLine(slot);
  if (!described.has_line) return described;
  std::string& text = run_->program.state().Entries.Description[at];
  const std::string& tail = s.Entries.PeerTail[at];
  if (ComesBackAsItself(text) && ComesBackAsItself(tail)) {
    // No copy of the line to find its bytes: they are the text.
    described.tail_bytes = tail;
    described.tail = tail;
    if (take) {
      described.description = std::move(text);
      text.clear();
      const size_t last = described.description.find_last_not_of(' ');
      described.description.resize(last == std::string::npos ? 0 : last + 1);
    } else {
      described.description = app::TrimTrailingBlanks(text);
      described.description_bytes = described.description;
    }
    described.coding = Coding();
    return described;
  }
  const std::string& held = s.Entries.Description[at];
  const MultiLineForm form =
      held.find(kLineBreak) == std::string::npos ? MultiLineForm::kNone : s.DescriptionFile.store.FormOf(slot);
  // The line as it was read, back in its own bytes, split by the same rules.
  std::string shown_description = held;
  if (form == MultiLineForm::kEscaped) shown_description = Escaped(held);
  if (form == MultiLineForm::kContinued) shown_description = held.substr(0, held.find(kLineBreak));
  const std::string shown = run_->heads[at] + shown_description + s.Entries.PeerTail[at];
  const app::DescriptionStore& store = s.DescriptionFile.store;
  const std::string bytes = run_->text_files.BytesOf(shown, store.LineOf(slot));
  const app::DescriptionLine split = app::SplitDescriptionLine(bytes);
  std::string description(split.description);
  described.tail_bytes = std::string(split.peer_tail);
  switch (form) {
    case MultiLineForm::kEscaped:
      ReplaceAll(description, app::kEscapedBreak, "\n");
      if (app::IsEscapedTail(described.tail_bytes)) described.mark_bytes = std::move(described.tail_bytes);
      described.tail_bytes.clear();
      break;
    case MultiLineForm::kJoined: {
      // The no-break spaces that the reading took as line breaks.
      const std::string_view text = std::string_view(shown).substr(app::SplitDescriptionLine(shown).description_start);
      const std::vector<uint32_t> starts = run_->encoding.encoding->Decode(description, Coding()).starts;
      if (starts.size() > text.size()) {
        std::string lines;
        for (size_t code = 0; code + 1 < starts.size(); ++code) {
          if (text[code] == kLineBreak) {
            lines += '\n';
          } else {
            lines.append(description, starts[code], starts[code + 1] - starts[code]);
          }
        }
        description = std::move(lines);
      }
      break;
    }
    case MultiLineForm::kContinued:
      // Each further line as read, without the blank that makes it one (a
      // tab stays, as Put writes it back).
      for (size_t i = 0; i < run_->parts[at].size(); ++i) {
        std::string part_bytes = run_->text_files.BytesOf(run_->parts[at][i], store.PartOf(slot, i));
        if (part_bytes.starts_with(' ')) part_bytes.erase(0, 1);
        description += '\n';
        description += part_bytes;
      }
      break;
    default: break;
  }
  std::vector<std::string> lines = LinesOf(description);
  for (std::string& line : lines) line = app::TrimTrailingBlanks(line);
  described.description_bytes = Joined(lines, "\n");
  described.description = ToUtf8(described.description_bytes);
  described.tail = ToUtf8(described.tail_bytes);
  described.coding = Coding();
  described.form = form;
  return described;
}

bool DirectorySession::Expect(std::string_view name) {
  if (!run_ || Slot(name) >= 0) return run_ != nullptr;
  app::ProgramState& s = run_->program.state();
  if (s.EntryCount > s.MaxSlot) return false;
  const int slot = s.EntryCount++;
  s.LastEntry = s.EntryCount - 1;
  s.Entries.Name[static_cast<size_t>(slot)] = run_->files.Shown(name);
  run_->slots.emplace(std::string(name), slot);
  return true;
}

void DirectorySession::Put(int slot, std::vector<std::string> lines, std::vector<std::string> line_bytes,
                           std::string_view tail_bytes) {
  app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  const pc::TextEncoding& encoding = *run_->encoding.encoding;
  MultiLineForm form =
      lines.size() > 1 ? app::WrittenForm(s.Entries, s.DescriptionFile.store, at) : MultiLineForm::kNone;
  // Double Commander's no-break spaces read as line breaks only in UTF-8,
  // and only between lines that neither are empty nor start or end with a
  // blank: any other description of more than one line takes Total
  // Commander's form.
  auto joins = [&] {
    if (!Coding().utf8()) return false;
    return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
      return !line.empty() && line.front() != ' ' && line.front() != '\t' && line.back() != ' ' && line.back() != '\t';
    });
  };
  if (form == MultiLineForm::kJoined && !joins()) {
    s.DescriptionFile.store.SetForm(slot, MultiLineForm::kEscaped);
    form = app::WrittenForm(s.Entries, s.DescriptionFile.store, at);
  }
  // A further line of the continued form starts with a blank, which the
  // text as read holds; a tab does as it is.
  for (size_t i = 1; i < lines.size() && form == MultiLineForm::kContinued; ++i) {
    if (lines[i].starts_with('\t')) continue;
    lines[i].insert(0, 1, ' ');
    line_bytes[i].insert(0, 1, ' ');
  }
  for (std::string& line : lines) line = encoding.NameToDisplay(line);
  s.Entries.Description[at] = Joined(lines, std::string(1, kLineBreak));
  if (s.Entries.Description[at].find(pc::kPlaceholder) != std::string::npos ||
      s.Entries.PeerTail[at].find(pc::kPlaceholder) != std::string::npos) {
    AdoptLine(slot, Joined(line_bytes, "\n"), tail_bytes);
  }
}

void DirectorySession::AdoptLine(int slot, std::string_view description_bytes, std::string_view tail_bytes) {
  const app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  const std::string& shown_name = s.Entries.Name[at];
  const std::string& shown = s.Entries.Description[at];
  const std::string& shown_tail = s.Entries.PeerTail[at];
  const MultiLineForm form = shown.find(kLineBreak) == std::string::npos
                                 ? MultiLineForm::kNone
                                 : app::WrittenForm(s.Entries, s.DescriptionFile.store, at);
  std::string bytes(description_bytes);
  // Double Commander's form holds its line breaks as no-break spaces.
  if (form == MultiLineForm::kJoined) ReplaceAll(bytes, "\n", "\xC2\xA0");
  // Each line the save writes, paired with the bytes it stands for.
  auto adopt = [&](const std::string& bytes_head, const std::string& shown_head) {
    const std::vector<app::ComposedLine> theirs = app::ComposeEntryLines(bytes_head, bytes, tail_bytes, form, true);
    const std::vector<app::ComposedLine> ours = app::ComposeEntryLines(shown_head, shown, shown_tail, form, true);
    for (size_t i = 0; i < theirs.size() && i < ours.size(); ++i)
      run_->text_files.Adopt(theirs[i].Whole(), ours[i].Whole());
  };
  // As a new line writes it: the name on disk in the file's encoding.
  const std::string disk = run_->files.OnDisk(shown_name);
  const std::string name_bytes = InFileEncoding(disk).value_or(disk);
  adopt(app::QuoteName(name_bytes) + " ", app::QuoteName(shown_name) + " ");
  // As a line kept in its layout writes it: its own head.
  const std::string& head = run_->heads[at];
  if (!head.empty()) {
    const std::string old = run_->text_files.BytesOf(head + shown.substr(0, shown.find(kLineBreak)) + shown_tail,
                                                     s.DescriptionFile.store.LineOf(slot));
    const app::DescriptionLine split = app::SplitDescriptionLine(old);
    if (split.description_start != std::string_view::npos) adopt(old.substr(0, split.description_start), head);
  }
}

namespace {

// A description must stay its own lines of the file: no ^D (which would
// start another program's part), no ^Z, no other control character than
// the line break and the tab (which far2l's further lines may start with).
std::optional<std::string> NotALine(std::string_view text) {
  for (char c : text) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      return std::string("a description cannot hold control characters");
    }
  }
  if (!pc::HighBytesAreUtf8(text)) return std::string("the text is not valid UTF-8");
  return std::nullopt;
}

}  // namespace

bool DirectorySession::Set(std::string_view name, std::string_view description, std::string& reason) {
  const int slot = Slot(name);
  if (slot < 0) {
    reason = "not listed (no such file, or a hidden or system one)";
    return false;
  }
  if (std::optional<std::string> why = NotALine(description)) {
    reason = *why;
    return false;
  }
  std::vector<std::string> lines = LinesOf(description), line_bytes;
  for (std::string& line : lines) {
    line = app::TrimTrailingBlanks(line);
    const std::optional<std::string> bytes = InFileEncoding(line);
    if (!bytes) {
      reason = "the text cannot be written in descript.ion's code page " + std::to_string(Coding().page->number());
      return false;
    }
    line_bytes.push_back(*bytes);
  }
  // The old tail's bytes, before the description changes; Total
  // Commander's mark goes with the last line break.
  const Described old = Get(name);
  app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  std::string tail_bytes = old.tail_bytes + old.mark_bytes;
  if (lines.size() == 1 && !old.mark_bytes.empty()) {
    s.Entries.PeerTail[at].clear();
    tail_bytes.clear();
  }
  Put(slot, std::move(lines), std::move(line_bytes), tail_bytes);
  return true;
}

bool DirectorySession::Carry(std::string_view name, const Described& from, std::string& reason) {
  const int slot = Slot(name);
  if (slot < 0) {
    reason = "not listed (no such file, or a hidden or system one)";
    return false;
  }
  // Between files of one encoding the bytes go as they are.
  const bool same = from.coding == Coding();
  std::vector<std::string> lines = LinesOf(from.description), line_bytes;
  for (const std::string& line : lines) {
    const std::optional<std::string> bytes = InFileEncoding(line);
    if (!bytes && !same) {
      reason =
          "the description cannot be written in descript.ion's code page " + std::to_string(Coding().page->number());
      return false;
    }
    line_bytes.push_back(bytes.value_or(line));
  }
  if (same) line_bytes = LinesOf(from.description_bytes);
  const std::optional<std::string> tail = same ? from.tail_bytes : InFileEncoding(from.tail);
  if (!tail) {
    reason = "the description cannot be written in descript.ion's code page " + std::to_string(Coding().page->number());
    return false;
  }
  // More than one line takes the form this file uses, else the one it came
  // in; Double Commander's only where the file is UTF-8.
  app::DescriptionStore& store = run_->program.state().DescriptionFile.store;
  MultiLineForm form = store.FileForm() != MultiLineForm::kNone ? store.FileForm() : from.form;
  if (form == MultiLineForm::kJoined && !Coding().utf8()) form = MultiLineForm::kEscaped;
  store.SetForm(slot, form);
  run_->program.state().Entries.PeerTail[static_cast<size_t>(slot)] = run_->encoding.encoding->NameToDisplay(from.tail);
  Put(slot, std::move(lines), std::move(line_bytes), *tail);
  return true;
}

bool DirectorySession::Save(std::string& reason, std::vector<std::string>& notes) {
  if (!ok()) {
    reason = error_;
    return false;
  }
  if (here_ < 0 || fchdir(here_) != 0) {
    reason = directory_ + ": cannot enter the directory again";
    return false;
  }
  const bool saved = run_->program.SaveDescriptions(&reason);
  if (home_ >= 0) (void)fchdir(home_);
  if (!saved) return false;
  const app::DescriptionFileState& file = run_->program.state().DescriptionFile;
  if (!file.merge_note.empty()) notes.push_back(file.merge_note);
  if (!file.save_note.empty()) notes.push_back(file.save_note);
  return true;
}

}  // namespace commands
