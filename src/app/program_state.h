// The main program's state, alive for the whole run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/description_store.h"

namespace app {

// One slot per directory entry, parallel arrays.
struct EntryTable {
  std::vector<std::string> Listing;      // the 40-column listing line
  std::vector<std::string> Description;  // the description, without its ^D tail
  std::vector<std::string> Name;         // the whole name as the file system stores it
  std::vector<std::string> PeerTail;     // the text from the first ^D on, kept for other programs
  void Allocate(int slots) {
    Listing.assign(slots, std::string());
    Description.assign(slots, std::string());
    Name.assign(slots, std::string());
    PeerTail.assign(slots, std::string());
  }
};

// The description file as the program knows it.
struct DescriptionFileState {
  bool unreadable = false;  // UTF-16, too large, or otherwise not read: never overwritten
  std::string unreadable_reason;
  DescriptionStore store;          // what it held besides the listed entries' descriptions
  std::string save_note;           // what the last save that worked left out, for the user
  std::string merge_note;          // what the last save kept of the user's against another program's
  bool save_left_changed = false;  // the last save failed, but not before the file changed
};

struct ProgramState {
  int MaxSlot = 600;
  EntryTable Entries;
  int EntryCount = 0;
  int64_t EntriesFound = 0;    // what the scan found to list, also beyond a full table
  std::string TableLimitNote;  // said once as the list first shows: entries the table left out
  int LastEntry = -1;
  int CurrentEntry = 0;
  int CurrentRow = 5;
  std::string UndoText;
  bool SaveOnExit = false;
  int FourDosMajor = 0, FourDosMinor = 0;
  std::string DriveLetter = " ";
  DescriptionFileState DescriptionFile;
};

}  // namespace app
