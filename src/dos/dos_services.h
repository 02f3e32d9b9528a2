// The program's layer over DOS for the file system: directory search and the
// conversion of a search record, attributes, deletion, existence, the current
// drive and directory, and the 4DOS installation check.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dos/host_calls.h"
#include "pc/pc.h"

namespace dos {

// The 64-byte find-data record; the caller creates it (64 blanks) and must
// not change it between the calls of one search.
using SearchRecord = std::string;

// An entry as a search found it: its whole name and true size, and the
// record's time and date words.
struct FoundEntry {
  std::string name;
  uint64_t size = 0;
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// A record's time word as HH:MM:SS, its date word as MM-DD-YYYY.
std::array<char, 8> TimeText(uint16_t time);
std::array<char, 10> DateText(uint16_t date);

class DosServices {
 public:
  explicit DosServices(pc::Pc& machine);
  // The guard's handler belongs to this object.
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  // With entry, an entry found is given there too, from the same call (one
  // call of the host for its whole name and size while the record is in
  // place).
  void FindFirst(SearchRecord& record, std::string_view pattern, int attribute_mask, int& error,
                 FoundEntry* entry = nullptr);
  void FindNext(SearchRecord& record, int& error, FoundEntry* entry = nullptr);
  // The whole name as the file system stores it (the host keeps names that
  // do not fit the 13-byte field).
  std::string RecordName(const SearchRecord& record);
  int32_t RecordSize(const SearchRecord& record);     // the 32-bit field, as DOS gives it
  uint64_t RecordSize64(const SearchRecord& record);  // the true size the host kept
  // Both from one call of the host (the 13-byte field and the 32-bit size
  // where the host keeps neither).
  FoundEntry RecordNameAndSize(const SearchRecord& record);
  std::string RecordDate(const SearchRecord& record);  // MM-DD-YYYY
  std::string RecordTime(const SearchRecord& record);  // HH:MM:SS

  void FileDelete(std::string_view name, int& error);
  int FileExists(std::string_view name);  // -1 or 0
  void FileSetAttributes(std::string_view name, int attributes);
  // The attribute byte (DOS function 43h, 00h); error 0 when the file is there.
  void FileGetAttributes(std::string_view name, int& attributes, int& error);
  void GetCurrentDrive(std::string& drive);
  std::string GetCurrentDir(std::string_view drive);
  void Get4DosVersion(int& major, int& minor);

 private:
  // Runs one DOS call under the device-error guard (INT 24h replaced for its
  // length); gives the DOS error code, or the critical-error code plus 19.
  int Guarded(pc::Registers& registers);
  // Copies a name (at most 79 bytes, up to a NUL) into the buffer in DOS
  // memory and points DS:DX at it; false for an empty name.
  bool PassName(std::string_view name, pc::Registers& registers);
  // A find call with the disk transfer address on a copy of the record in DOS
  // memory; the record takes the find data when the call worked, and entry
  // (where given) the entry found.
  int SearchCall(SearchRecord& record, pc::Registers& registers, FoundEntry* entry);
  // Puts a copy of the record in DOS memory and the disk transfer address on
  // it; gives the address it had, for RestoreTransferAddress.
  std::pair<uint16_t, uint16_t> RecordAtTransferAddress(const SearchRecord& record);
  void RestoreTransferAddress(std::pair<uint16_t, uint16_t> address);
  // The whole name and the true size that the host keeps for the record's
  // entry; false when it keeps none.
  bool RecordEntry(const SearchRecord& record, std::string& name, uint64_t& size);
  // The same for the record at the disk transfer address.
  bool EntryAtTransferAddress(std::string& name, uint64_t& size);
  // The entry from the record, where the host keeps nothing of it: the
  // 13-byte field and the 32-bit size.
  void EntryFromRecord(const SearchRecord& record, FoundEntry& entry);

  pc::Pc& machine_;
  HostCalls calls_;
  int device_error_ = 0;  // critical-error code + 1, set by the guard's handler
  std::pair<uint16_t, uint16_t> guard_handler_;
};

}  // namespace dos
