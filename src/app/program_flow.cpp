// The spine of the program: start-up and the 4DOS check, the frame, the table
// size, the phases in their order, and the ways the program ends.
#include "app/program_flow.h"

#include <algorithm>
#include <cstdio>

#include "app/program.h"
#include "screen/draw_window.h"
#include "screen/screen_layout.h"

namespace app {

namespace {

constexpr std::string_view kTitle = "QUILL v1.00 ";
constexpr std::string_view kBanner = "Description editor for 4DOS";
constexpr std::string_view kNoFourDos = "You need 4DOS to use this program!";
constexpr std::string_view kNothingToList = "There are no files in this directory!";
constexpr std::string_view kFarewell = "Thank you for using Quill v1.00!";
using namespace screen::layout;

std::string CutTo(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

}  // namespace

std::string VersionText(int major, int minor) {
  const float version = static_cast<float>(major) + static_cast<float>(minor) / 100.0f;
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(version));
  return text;
}

std::string VersionLine(int major, int minor) {
  std::string line = "4DOS v";
  line += VersionText(major, minor);
  line += " - \x18\x19 move - [Esc] Save & Exit - [Alt-X] Exit - [F1] Help!";
  return line;
}

std::string DirectoryText(std::string_view drive_letter, std::string_view path) {
  std::string text(drive_letter);
  text += ':';
  text += path;
  return CutTo(text, kDirectoryTextLength);
}

int MaxSlotFor(std::string_view command_line, uint32_t free_memory) {
  if (command_line.find("MEM") == std::string_view::npos) return kDefaultMaxSlot;
  return static_cast<int>(std::min<uint32_t>(free_memory / 1024 + 40, kLargestMaxSlot));
}

std::string TableLimitNote(int64_t found, int listed, int mem_slots) {
  if (found <= listed) return {};
  std::string note = std::to_string(listed) + " of " + std::to_string(found) + " entries listed";
  if (mem_slots > listed) note += ": start Quill with MEM for up to " + std::to_string(mem_slots);
  return note;
}

std::string SaveFailureMessage(std::string_view reason, bool file_changed) {
  // The message waits for a key and says so. A long reason takes the room
  // of a shorter lead-in; only one longer than any the host gives is cut.
  // A file that changed is never said to be not saved: the reason alone
  // says what became of it.
  constexpr std::string_view kPressAKey = ". Press a key";
  std::string message = file_changed ? "" : "Descriptions NOT saved: ";
  if (message.size() + reason.size() + kPressAKey.size() > kMessageWidth) message = "NOT saved: ";
  message += CutTo(reason, kMessageWidth - message.size() - kPressAKey.size());
  message += kPressAKey;
  return message;
}

int Program::Run() {
  // Ended from outside or from a host's own screen: as Alt-X does, nothing
  // saved and the file hidden again, once the attach has made it a plain file.
  auto hide_again = [&] {
    if (state_.EntryCount > 0) HideDescriptionFile();
  };
  try {
    StartUp();
    for (;;) {
      AttachPhase();
      while (BrowseLoop() == BrowseEnd::kLeave) {
        if (LeaveList()) NormalExit();
      }
    }
  } catch (const pc::ProgramExit& exit) {
    return exit.code;
  } catch (const pc::HostStop&) {
    hide_again();
    throw;
  } catch (const pc::HostQuit&) {
    hide_again();
    throw;
  }
}

void Program::StartUp() {
  ProgramState& s = state_;
  host_.IgnoreBreak();
  field_.Reset();
  mouse_.MouseInit(mouse::PointerChoice::kGraphicWherePossible);
  mouse_.MouseHide();
  screen_.SetColors(15, 0);
  screen_.ClearScreen();
  screen::DrawWindow(screen_, kTitleWindow);
  screen_.SetColors(15, 1);
  screen::PrintCentered(screen_, kTitleWindow.top, kTitle);
  screen::PrintCentered(screen_, kTitleWindow.bottom, kBanner);
  screen_.SetCursor(kFirstListRow, 1);

  dos_.Get4DosVersion(s.FourDosMajor, s.FourDosMinor);
  if (s.FourDosMajor == 0) {
    screen_.SetColors(15, 0);
    Refuse(kNoFourDos);
  }
  s.DriveLetter.assign(1, ' ');
  dos_.GetCurrentDrive(s.DriveLetter);
  DrawStatusWindow();
  screen_.SetColors(13, 0);

  WorkOutTableSize();
  screen::PrintCentered(screen_, kMessageRow, "Scanning Disk ...");
  s.Entries.Allocate(s.MaxSlot + 1);
  ScanDirectory();
  NoteTableLimit();
  if (s.EntryCount == 0) {
    list_.ClearBelowTitle();
    screen_.SetCursor(kFirstListRow, 1);
    screen_.SetColors(15, 0);
    Refuse(kNothingToList);
  }
  s.LastEntry = s.EntryCount - 1;
}

void Program::DrawStatusWindow() {
  screen::DrawWindow(screen_, kStatusWindow);
  screen_.SetColors(15, 1);
  screen_.SetCursor(kDirectoryRow, kStatusColumn);
  screen_.PrintText("Directory: ", false);
  screen_.PrintText(DirectoryText(state_.DriveLetter, dos_.GetCurrentDir(state_.DriveLetter)), true);
  screen_.SetCursor(kVersionRow, kStatusColumn);
  screen_.PrintText(VersionLine(state_.FourDosMajor, state_.FourDosMinor), false);
}

void Program::WorkOutTableSize() {
  const std::string command_line = host_.CommandLine();
  // The free memory is asked for only when it matters.
  const uint32_t free_memory = command_line.find("MEM") != std::string::npos ? host_.FreeMemory() : 0;
  state_.MaxSlot = MaxSlotFor(command_line, free_memory);
}

void Program::NoteTableLimit() {
  ProgramState& s = state_;
  if (s.EntriesFound <= s.EntryCount) return;
  const bool mem_given = host_.CommandLine().find("MEM") != std::string::npos;
  const int mem_slots = mem_given ? 0 : MaxSlotFor("MEM", host_.FreeMemory()) + 1;
  s.TableLimitNote = TableLimitNote(s.EntriesFound, s.EntryCount, mem_slots);
}

void Program::AttachPhase() {
  ProgramState& s = state_;
  AttachDescriptions();
  screen_.SetColors(15, 0);
  DrawList(0);
  auto say = [&](std::string_view message) {
    screen_.SetColors(13, 0);
    ShowMessageAndWait(message);
    screen_.SetColors(15, 0);
    DrawList(0);
  };
  // Said as the list appears, not first when a save is refused.
  if (s.DescriptionFile.unreadable) say(s.DescriptionFile.unreadable_reason);
  // Once in a run: an Alt-R's reading lists no other entries.
  if (!s.TableLimitNote.empty()) {
    say(s.TableLimitNote);
    s.TableLimitNote.clear();
  }
  mouse_.MouseShow();
  list_.Home();
  s.SaveOnExit = false;
}

bool Program::LeaveList() {
  ProgramState& s = state_;
  mouse_.MouseHide();
  list_.ClearBelowTitle();
  screen_.SetColors(13, 0);
  if (!s.SaveOnExit) {
    HideDescriptionFile();
    return true;
  }
  std::string reason;
  if (SaveDescriptions(&reason)) {
    if (!s.DescriptionFile.merge_note.empty()) ShowMessageAndWait(s.DescriptionFile.merge_note);
    if (!s.DescriptionFile.save_note.empty()) ShowMessageAndWait(s.DescriptionFile.save_note);
    return true;
  }
  ShowMessageAndWait(SaveFailureMessage(reason, s.DescriptionFile.save_left_changed));
  ReturnToList();
  return false;
}

void Program::ReturnToList() {
  ProgramState& s = state_;
  DrawStatusWindow();
  screen_.SetColors(15, 0);
  DrawList(list_.TopEntry());
  mouse_.MouseShow();
  s.SaveOnExit = false;
}

void Program::ShowMessageAndWait(std::string_view message) {
  screen_.ScrollUp(kMessageRow, 1, kMessageRow, kColumns, 0);
  screen::PrintCentered(screen_, kMessageRow, CutTo(message, kMessageWidth));
  while (screen_.PollKey().none()) {
  }
}

void Program::NormalExit() {
  screen_.SetColors(15, 0);
  list_.ClearBelowTitle();
  screen_.SetCursor(kFirstListRow, 1);
  screen_.PrintText("", true);
  screen_.PrintText(kFarewell, true);
  screen_.PrintText("", true);
  // Switches the mouse off, the borrowed glyphs back in place.
  mouse_.MouseInit(mouse::PointerChoice::kGraphicWherePossible);
  host_.ExitProgram(0);
}

void Program::Refuse(std::string_view message) {
  screen_.PrintText("", true);
  screen_.PrintText(message, true);
  screen_.PrintText("", true);
  host_.ExitProgram(1);
}

}  // namespace app
