// The main program: start-up and the 4DOS check, the frame of the screen, the
// entry table, the phases (scan, attach, browse, exit) and the three ends.
// Each phase is in the file of its concern: program_flow.cpp (start-up, the
// order of the phases, the ends), directory_listing.cpp (the scan),
// attach_and_save.cpp (descript.ion read and written), browse_loop.cpp (the
// browse loop); the list on the screen is list_view.*, the help window
// help_window.*, the screen's layout screen/screen_layout.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/description_file.h"
#include "app/list_view.h"
#include "app/program_state.h"
#include "dos/dos_services.h"
#include "dos/runtime_services.h"
#include "edit/edit_field.h"
#include "mouse/mouse_interface.h"
#include "pc/pc.h"
#include "screen/text_screen.h"

namespace app {

enum class BrowseEnd { kRestore, kLeave };

class Program {
 public:
  explicit Program(pc::Pc& machine);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole run; gives the exit code.
  int Run();

  // Phases (each in the file of its concern).
  void ScanDirectory();
  void AttachDescriptions();
  // False when the file could not be written; the old file is then as it
  // was and reason says why.
  bool SaveDescriptions(std::string* reason);
  void HideDescriptionFile();
  // What a save kept of the user's against another program's changes, in
  // words for the message row.
  static std::string MergeNote(int both_changed);
  void DrawList(int top_entry);
  BrowseEnd BrowseLoop();
  void ShowHelp();

  // Names whose lines every reading drops, whatever --keep-missing says,
  // with their further lines: a command moved or removed their files.
  void ForgetLinesOf(std::string name) { gone_.insert(std::move(name)); }
  // Where the attach puts what it made of each of the file's lines.
  void NoteLineRoles(std::vector<LineRole>* roles) { line_roles_ = roles; }

  ProgramState& state() { return state_; }
  screen::TextScreen& screen() { return screen_; }
  dos::DosServices& dos() { return dos_; }
  dos::RuntimeServices& host() { return host_; }
  mouse::MouseInterface& mouse() { return mouse_; }
  edit::EditField& field() { return field_; }
  ListView& list() { return list_; }
  pc::Pc& machine() { return machine_; }

 private:
  void StartUp();
  void DrawStatusWindow();
  void WorkOutTableSize();
  // After the scan: what a full table left out, for the list's first showing.
  void NoteTableLimit();
  // The names of every entry of the directory, any attribute, as match keys.
  KeySet DirectoryKeys();
  void AttachPhase();
  // Saves or hides the file; false after a failed save, with the list back
  // as it was so that the user can try again.
  bool LeaveList();
  void ReturnToList();
  void ShowMessageAndWait(std::string_view message);
  // descript.ion into the entries' descriptions and tails and the store;
  // false (with the reason, nothing attached) when it is there but not read;
  // absent says when nothing was there at all.
  bool ReadDescriptionFile(EntryTable& entries, DescriptionStore& store, std::string& reason, bool* absent = nullptr,
                           std::vector<LineRole>* roles = nullptr);
  // One attempt to write the file from the table; the table's lines counted.
  bool WriteDescriptionFile(int& lines_written, int& names_left_out, std::string& why);
  // The file as another program left it, with the user's own changes laid
  // onto it; the slots that both changed are added to both_changed.
  bool MergeOutsideChanges(std::vector<bool>& both_changed, std::string& why);
  [[noreturn]] void NormalExit();
  [[noreturn]] void Refuse(std::string_view message);

  pc::Pc& machine_;
  ProgramState state_;
  screen::TextScreen screen_;
  dos::DosServices dos_;
  dos::RuntimeServices host_;
  mouse::MouseInterface mouse_;
  edit::EditField field_;
  ListView list_;
  KeySet gone_;
  std::vector<LineRole>* line_roles_ = nullptr;
};

}  // namespace app
