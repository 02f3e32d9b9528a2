#include "host/commands/directory_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "app/description_file.h"
#include "app/program.h"
#include "host/posix/encoded_file_system.h"
#include "host/posix/encoded_text_files.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "host/posix/run_encoding.h"
#include "pc/host_port.h"
#include "pc/machine.h"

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
  Run(posix::RunEncoding chosen, const pc::MachineConfig& settings)
      : encoding(std::move(chosen)),
        files(disk_files, *encoding.encoding),
        text_files(disk_text_files, *encoding.encoding, encoding.chosen, encoding.plain),
        services(std::vector<std::string>{}),
        machine(host, files, text_files, services, Fitted(settings)),
        program(machine) {
    files.ShowAll(encoding.names);
    text_files.set_names_on_disk([this](std::string_view name) { return files.OnDisk(name); });
    text_files.set_shown_names([this](std::string_view disk) { return files.Shown(disk); });
  }
  pc::MachineConfig Fitted(pc::MachineConfig config) const {
    config.cut_mark = encoding.encoding->CutMark();
    config.reads_hidden_files = true;  // POSIX reads a hidden file as any other
    return config;
  }
  posix::RunEncoding encoding;
  posix::PosixFileSystem disk_files;
  posix::EncodedFileSystem files;
  posix::PosixTextFiles disk_text_files;
  posix::EncodedTextFiles text_files;
  posix::PosixServices services;
  NoDisplay host;
  pc::Machine machine;
  app::Program program;
  std::unordered_map<std::string, int> slots;  // name on disk -> slot
  std::vector<std::string> heads;              // per slot: its line up to the description, as read
};

DirectorySession::DirectorySession(const std::string& directory, const pc::MachineConfig& settings,
                                   std::string_view text)
    : directory_(directory) {
  home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(directory.c_str()) != 0) {
    error_ = std::string("cannot enter the directory: ") + std::strerror(errno);
    return;
  }
  here_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  posix::PosixTextFiles reader;
  run_ = std::make_unique<Run>(
      posix::ChooseRunEncoding(posix::CodingOf(settings.codepage), reader, ".", {}, text), settings);
  app::ProgramState& s = run_->program.state();
  // Every entry, however many: the table's limit is the screen's.
  s.MaxSlot = static_cast<int>(run_->encoding.names.size());
  s.Entries.Allocate(s.MaxSlot + 1);
  run_->program.ScanDirectory();
  s.LastEntry = s.EntryCount - 1;
  run_->program.AttachDescriptions();
  if (s.DescriptionFile.unreadable) error_ = s.DescriptionFile.unreadable_reason;
  run_->heads.assign(s.Entries.Name.size(), std::string());
  s.DescriptionFile.store.ForEachLine([&](const app::DescriptionStore::StoredLine& line) {
    if (line.kind == app::DescriptionStore::LineKind::kEntry) run_->heads[static_cast<size_t>(line.slot)] = line.text;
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
  // The line as it was read, back in its own bytes, split by the same rules.
  const std::string shown = run_->heads[at] + s.Entries.Description[at] + s.Entries.PeerTail[at];
  const std::string bytes = run_->text_files.BytesOf(shown);
  const app::DescriptionLine split = app::SplitDescriptionLine(bytes);
  described.description_bytes = app::TrimTrailingBlanks(split.description);
  described.tail_bytes = std::string(split.peer_tail);
  described.description = ToUtf8(described.description_bytes);
  described.tail = ToUtf8(described.tail_bytes);
  described.coding = Coding();
  return described;
}

void DirectorySession::AdoptLine(int slot, std::string_view description_bytes, std::string_view tail_bytes) {
  const app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  const std::string& shown_name = s.Entries.Name[at];
  const std::string shown_rest = s.Entries.Description[at] + s.Entries.PeerTail[at];
  const std::string bytes_rest = std::string(description_bytes) + std::string(tail_bytes);
  // As a new line writes it: the name on disk in the file's encoding.
  const std::string disk = run_->files.OnDisk(shown_name);
  const std::string name_bytes = InFileEncoding(disk).value_or(disk);
  run_->text_files.Adopt(app::QuoteName(name_bytes) + " " + bytes_rest, app::QuoteName(shown_name) + " " + shown_rest);
  // As a line kept in its layout writes it: its own head.
  const std::string& head = run_->heads[at];
  if (!head.empty()) {
    const std::string old = run_->text_files.BytesOf(head + s.Entries.Description[at] + s.Entries.PeerTail[at]);
    const app::DescriptionLine split = app::SplitDescriptionLine(old);
    if (split.description_start != std::string_view::npos) {
      run_->text_files.Adopt(old.substr(0, split.description_start) + bytes_rest, head + shown_rest);
    }
  }
}

namespace {

// A description must stay one line of the file, its own: no line break, no
// ^D (which would start another program's part), no ^Z, no other control
// character.
std::optional<std::string> NotALine(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string("a description cannot hold control characters or line breaks");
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
  const std::string text = app::TrimTrailingBlanks(description);
  const std::optional<std::string> bytes = InFileEncoding(text);
  if (!bytes) {
    reason = "the text cannot be written in descript.ion's code page " + std::to_string(Coding().page->number());
    return false;
  }
  // The old tail's bytes, before the description changes.
  const Described old = Get(name);
  app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  s.Entries.Description[at] = run_->encoding.encoding->NameToDisplay(text);
  if (s.Entries.Description[at].find(pc::kPlaceholder) != std::string::npos ||
      s.Entries.PeerTail[at].find(pc::kPlaceholder) != std::string::npos) {
    AdoptLine(slot, *bytes, old.tail_bytes);
  }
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
  const std::optional<std::string> description = same ? from.description_bytes : InFileEncoding(from.description);
  const std::optional<std::string> tail = same ? from.tail_bytes : InFileEncoding(from.tail);
  if (!description || !tail) {
    reason = "the description cannot be written in descript.ion's code page " + std::to_string(Coding().page->number());
    return false;
  }
  app::ProgramState& s = run_->program.state();
  const size_t at = static_cast<size_t>(slot);
  const pc::TextEncoding& encoding = *run_->encoding.encoding;
  s.Entries.Description[at] = encoding.NameToDisplay(from.description);
  s.Entries.PeerTail[at] = encoding.NameToDisplay(from.tail);
  if (s.Entries.Description[at].find(pc::kPlaceholder) != std::string::npos ||
      s.Entries.PeerTail[at].find(pc::kPlaceholder) != std::string::npos) {
    AdoptLine(slot, *description, *tail);
  }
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
