// One directory's descriptions for a command: the program's own scan,
// attach and save run on a machine without a display, over the same POSIX
// files, encodings and atomic save as the screen, so that a command reads
// and writes descript.ion exactly as an edit on the screen would.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/description_file.h"
#include "pc/machine_config.h"
#include "text/text_encoding.h"

namespace commands {

// A described entry as a command shows it: everything in UTF-8, a line
// break of a description of more than one line as LF, whatever the form the
// file holds it in.
struct Described {
  std::string name;         // as on disk
  std::string description;  // without its ^D tail; each line without trailing blanks
  std::string tail;         // what other programs keep, from the first ^D on
  bool has_line = false;    // the file has a line for it
  // The same two in the bytes of the file they came from, and its encoding.
  std::string description_bytes, tail_bytes;
  pc::TextCoding coding;
  // The form a description of more than one line was read in. Total
  // Commander's ^D C2 marks that form and is no tail: its bytes are here.
  app::MultiLineForm form = app::MultiLineForm::kNone;
  std::string mark_bytes;
};

class DirectorySession {
 public:
  // Reads directory's descript.ion (the process's current directory
  // meanwhile is the directory; the one before comes back when the session
  // ends). text: UTF-8 that the session is to write (it takes part in the
  // choice of the run's encoding).
  // gone: names on disk whose lines go, with their further lines, whatever
  // --keep-missing says (their files were moved or removed on purpose).
  // roles: where to note what the reading made of each line of the file.
  DirectorySession(const std::string& directory, const pc::MachineConfig& settings, std::string_view text = {},
                   const std::vector<std::string>& gone = {}, std::vector<app::LineRole>* roles = nullptr);
  ~DirectorySession();
  DirectorySession(const DirectorySession&) = delete;
  DirectorySession& operator=(const DirectorySession&) = delete;

  // False when the directory cannot be entered, or descript.ion is there but
  // cannot be read: why() says why, and nothing may be written.
  bool ok() const { return error_.empty(); }
  const std::string& why() const { return error_; }
  const std::string& directory() const { return directory_; }

  // The listed entries (hidden and system entries are not), in the
  // directory's order, by their names on disk.
  std::vector<std::string> Names() const;
  bool Lists(std::string_view name) const { return Slot(name) >= 0; }
  Described Get(std::string_view name);
  // The same for a session that only prints: the entry gives its text away
  // where it is its bytes too (ASCII), so that a description as long as the
  // file is held once (without description_bytes then); the entry is then
  // read as having none.
  Described Take(std::string_view name);
  // Sets name's description (UTF-8, LF between lines: more than one line
  // is written in the entry's form, else the file's, else Total
  // Commander's); false with the reason when the name is not listed or the
  // file's encoding cannot hold the text. Its ^D tail stays.
  bool Set(std::string_view name, std::string_view description, std::string& reason);
  // Puts a described entry's line (description and tail) on name, as it
  // came from another directory's file: more than one line in the form this
  // file uses, else the one it came in.
  bool Carry(std::string_view name, const Described& from, std::string& reason);
  // Lists name, which the directory does not hold yet, for a Carry: a move
  // describes its file before the file comes. False when the table is full.
  bool Expect(std::string_view name);
  // Writes the file the way the screen's save does; false with the reason.
  // notes: what the save left out or kept of another program's change.
  bool Save(std::string& reason, std::vector<std::string>& notes);

  // The file's encoding as read (UTF-8 or its code page).
  pc::TextCoding Coding() const;
  // Bytes of the file's encoding in UTF-8 (a code its page leaves
  // undefined as U+FFFD).
  std::string ToUtf8(std::string_view bytes) const;

 private:
  Described Describe(std::string_view name, bool take);
  struct Run;
  int Slot(std::string_view name) const;
  // UTF-8 text in the file's encoding; nothing when it cannot hold it all.
  std::optional<std::string> InFileEncoding(std::string_view utf8) const;
  // Puts a description (its lines in UTF-8 and in the file's bytes) on the
  // slot beside its tail (set already; tail_bytes: its bytes), in the form a
  // save writes it in.
  void Put(int slot, std::vector<std::string> lines, std::vector<std::string> line_bytes, std::string_view tail_bytes);
  // The display lines a save writes for the slot with this description and
  // tail (line breaks as LF), and the bytes they stand for, for the save to
  // keep.
  void AdoptLine(int slot, std::string_view description_bytes, std::string_view tail_bytes);

  std::string directory_;
  std::string error_;
  int home_ = -1;  // the directory the process was in
  int here_ = -1;  // the session's directory, entered again for a save
  std::unique_ptr<Run> run_;
};

}  // namespace commands
