// The main program's state, alive for the whole run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// What the description file held besides the listed entries' lines.
struct DescriptionFileState {
  bool utf8_bom = false;          // the file started with a UTF-8 byte-order mark
  bool unreadable = false;        // UTF-16 (or otherwise not understood): never overwritten
  std::string unreadable_reason;
  std::vector<std::string> unlisted_lines;  // lines of names that exist but are not listed, in file order
  std::string save_note;          // what the last save that worked left out, for the user
};

struct ProgramState {
  int MaxSlot = 600;
  EntryTable Entries;
  int EntryCount = 0;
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
