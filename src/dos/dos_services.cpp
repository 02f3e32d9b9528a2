/*
 * Carries out file, search, drive and version requests as DOS interrupts, with names, records and
 * paths passing through one scratch segment. Guarded wraps a call in a temporary critical-error
 * handler and folds both kinds of failure into one code, 0 for none. A search lends DOS a copy of
 * the caller's record at the transfer address, copies the result back and then restores the old
 * address. An entry's name and size come from a host call if it answers, otherwise from the fields
 * of the record.
 */
#include "dos/dos_services.h"

#include <algorithm>
#include <array>

#include "pc/dos_codes.h"
#include "pc/interrupts.h"

namespace dos {

namespace {

// A scratch area of conventional memory that nothing else uses: the name
// buffer, the record while DOS fills it, and the directory buffer.
constexpr uint16_t kScratchSegment = 0x0900;
constexpr uint16_t kNameBuffer = 0x0000;       // 80 bytes
constexpr uint16_t kRecordBuffer = 0x0080;     // 64 bytes
// Starts right where the record ends: 0x80 + 64 = 0xC0.
constexpr uint16_t kDirectoryBuffer = 0x00C0;  // 64 bytes

// One less than the name buffer, which leaves room for the closing zero.
constexpr size_t kMaxName = 79;
constexpr size_t kRecordSize = 64;
namespace fr = pc::find_record;
constexpr size_t kTimeOffset = fr::kTime;
constexpr size_t kDateOffset = fr::kDate;
constexpr size_t kSizeOffset = fr::kSize;
constexpr size_t kNameOffset = fr::kName;
constexpr size_t kNameField = fr::kNameSize;

constexpr int kCriticalBase = 19;

// A record shorter than expected reads as zeros past its end.
uint8_t ByteAt(const SearchRecord& record, size_t offset) {
  return offset < record.size() ? static_cast<uint8_t>(record[offset]) : 0;
}

uint16_t WordAt(const SearchRecord& record, size_t offset) {
  return static_cast<uint16_t>(ByteAt(record, offset) | (ByteAt(record, offset + 1) << 8));
}

// value (0..99) as two digits at at.
void PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// The hour is in the top 5 bits, the minute in the next 6, and the seconds, halved, in the low 5.
// 0x68EA gives 13, 7 and 10 * 2, so "13:07:20".
std::array<char, 8> TimeText(uint16_t time) {
  std::array<char, 8> text{'0', '0', ':', '0', '0', ':', '0', '0'};
  PutTwoDigits(&text[0], time >> 11);
  PutTwoDigits(&text[3], (time >> 5) & 0x3F);
  PutTwoDigits(&text[6], (time & 0x1F) * 2);
  return text;
}

// Years since 1980 are in the top 7 bits, then 4 bits of month and 5 of day: 0x1E6F gives 15, 3
// and 15, so "03-15-1995".
std::array<char, 10> DateText(uint16_t date) {
  std::array<char, 10> text{'0', '0', '-', '0', '0', '-', '0', '0', '0', '0'};
  PutTwoDigits(&text[0], (date >> 5) & 0x0F);
  PutTwoDigits(&text[3], date & 0x1F);
  const int year = (date >> 9) + 1980;  // 1980..2107
  PutTwoDigits(&text[6], year / 100);
  PutTwoDigits(&text[8], year % 100);
  return text;
}

DosServices::DosServices(pc::Pc& machine) : machine_(machine), calls_(machine) {
  // DOS hands the critical-error code in the low byte of DI; AL=0 tells it
  // to ignore the error, so no prompt appears.
  guard_handler_ = machine_.InstallHandler([this](pc::Registers& r) {
    // Stored plus one, so that critical error 0 still differs from no error.
    device_error_ = (r.di & 0xFF) + 1;
    r.set_al(0);
  });
}

// The caller's registers go in and come back with DOS's results; the vector calls use register
// sets of their own so as not to disturb them.
int DosServices::Guarded(pc::Registers& registers) {
  pc::Registers get;
  get.ax = 0x3524;
  machine_.Interrupt(pc::kDos, get);
  const uint16_t saved_segment = get.es, saved_offset = get.bx;

  pc::Registers set;
  set.ax = 0x2524;
  set.ds = guard_handler_.first;
  set.dx = guard_handler_.second;
  machine_.Interrupt(pc::kDos, set);
  // Cleared just before the call, so an error left from an earlier one is not reported again.
  device_error_ = 0;

  machine_.Interrupt(pc::kDos, registers);
  int error = 0;
  // The handler's error is looked at first, because an ignored error need not come back with carry
  // set. Critical code 2 is held as 3 and gives 3 - 1 + 19 = 21.
  if (device_error_ != 0) {
    error = device_error_ - 1 + kCriticalBase;
  } else if (registers.carry) {
    error = registers.ax;
  }

  // Reached after failures too, so the previous handler is put back either way.
  pc::Registers restore;
  restore.ax = 0x2524;
  restore.ds = saved_segment;
  restore.dx = saved_offset;
  machine_.Interrupt(pc::kDos, restore);
  return error;
}

bool DosServices::PassName(std::string_view name, pc::Registers& registers) {
  size_t length = std::min(name.size(), kMaxName);
  // Without a zero byte find gives npos, the largest size_t, and min keeps the length.
  length = std::min(length, name.substr(0, length).find('\0'));
  if (length == 0) return false;
  machine_.WriteMemory(kScratchSegment, kNameBuffer, name.data(), length);
  machine_.Poke(kScratchSegment, static_cast<uint16_t>(kNameBuffer + length), 0);
  registers.ds = kScratchSegment;
  registers.dx = kNameBuffer;
  return true;
}

// Gives back the old transfer address, which the caller must hand to RestoreTransferAddress when
// done.
std::pair<uint16_t, uint16_t> DosServices::RecordAtTransferAddress(const SearchRecord& record) {
  pc::Registers get_dta;
  get_dta.set_ah(0x2F);
  machine_.Interrupt(pc::kDos, get_dta);

  // A short record is padded with zeros, a long one cut to 64 bytes.
  std::array<char, kRecordSize> copy{};
  std::copy_n(record.begin(), std::min(record.size(), kRecordSize), copy.begin());
  machine_.WriteMemory(kScratchSegment, kRecordBuffer, copy.data(), copy.size());
  pc::Registers set_dta;
  set_dta.set_ah(0x1A);
  set_dta.ds = kScratchSegment;
  set_dta.dx = kRecordBuffer;
  machine_.Interrupt(pc::kDos, set_dta);
  return {get_dta.es, get_dta.bx};
}

void DosServices::RestoreTransferAddress(std::pair<uint16_t, uint16_t> address) {
  pc::Registers restore_dta;
  restore_dta.set_ah(0x1A);
  restore_dta.ds = address.first;
  restore_dta.dx = address.second;
  machine_.Interrupt(pc::kDos, restore_dta);
}

// On an error neither the record nor the entry is changed.
int DosServices::SearchCall(SearchRecord& record, pc::Registers& registers, FoundEntry* entry) {
  const auto saved = RecordAtTransferAddress(record);
  int error = Guarded(registers);
  if (error == 0) {
    // Grows a short record but never shrinks a longer one, whose bytes past 64 stay.
    record.resize(std::max(record.size(), kRecordSize));
    machine_.ReadMemory(kScratchSegment, kRecordBuffer, record.data(), kRecordSize);
    // Has to be asked before the old address is restored, since the answer is about the record at
    // the transfer address.
    if (entry && !EntryAtTransferAddress(entry->name, entry->size)) EntryFromRecord(record, *entry);
    if (entry) {
      entry->time = WordAt(record, kTimeOffset);
      entry->date = WordAt(record, kDateOffset);
    }
  }
  RestoreTransferAddress(saved);
  return error;
}

bool DosServices::EntryAtTransferAddress(std::string& name, uint64_t& size) {
  const pc::Registers r = calls_.Ask(pc::host_call::kSearchRecordEntry);
  // The answer is 8 bytes of size followed by the name, so a cx of 20 means a name of 12 bytes.
  if (r.carry || r.cx < 8) return false;
  std::array<char, 8> value;
  calls_.GivenInto(r, 0, value);
  size = pc::host_call::Value64(std::string_view(value.data(), value.size()));
  name.resize(r.cx - 8u);
  calls_.GivenInto(r, 8, name);
  return true;
}

bool DosServices::RecordEntry(const SearchRecord& record, std::string& name, uint64_t& size) {
  const auto saved = RecordAtTransferAddress(record);
  const bool kept = EntryAtTransferAddress(name, size);
  RestoreTransferAddress(saved);
  return kept;
}

void DosServices::EntryFromRecord(const SearchRecord& record, FoundEntry& entry) {
  entry.name.clear();
  for (size_t i = kNameOffset; i < kNameOffset + kNameField && i < record.size(); ++i) {
    if (record[i] == '\0') break;
    entry.name.push_back(record[i]);
  }
  // The cast to unsigned undoes the sign: 3000000000 comes from RecordSize as -1294967296 and is
  // 3000000000 again here.
  entry.size = static_cast<uint32_t>(RecordSize(record));
}

void DosServices::FindFirst(SearchRecord& record, std::string_view pattern, int attribute_mask, int& error,
                            FoundEntry* entry) {
  pc::Registers r;
  if (!PassName(pattern, r)) {
    error = pc::dos_error::kFileNotFound;
    return;
  }
  r.set_ah(0x4E);
  r.cx = static_cast<uint16_t>(attribute_mask);
  error = SearchCall(record, r, entry);
}

// DOS keeps its place in the search inside the record, so it must be the one the previous find
// filled.
void DosServices::FindNext(SearchRecord& record, int& error, FoundEntry* entry) {
  pc::Registers r;
  r.set_ah(0x4F);
  error = SearchCall(record, r, entry);
}

std::string DosServices::RecordName(const SearchRecord& record) { return RecordNameAndSize(record).name; }

FoundEntry DosServices::RecordNameAndSize(const SearchRecord& record) {
  FoundEntry entry;
  if (!RecordEntry(record, entry.name, entry.size)) EntryFromRecord(record, entry);
  entry.time = WordAt(record, kTimeOffset);
  entry.date = WordAt(record, kDateOffset);
  return entry;
}

int32_t DosServices::RecordSize(const SearchRecord& record) {
  uint32_t size = WordAt(record, kSizeOffset) | (static_cast<uint32_t>(WordAt(record, kSizeOffset + 2)) << 16);
  return static_cast<int32_t>(size);
}

uint64_t DosServices::RecordSize64(const SearchRecord& record) { return RecordNameAndSize(record).size; }

std::string DosServices::RecordDate(const SearchRecord& record) {
  const std::array<char, 10> text = DateText(WordAt(record, kDateOffset));
  return std::string(text.data(), text.size());
}

std::string DosServices::RecordTime(const SearchRecord& record) {
  const std::array<char, 8> text = TimeText(WordAt(record, kTimeOffset));
  return std::string(text.data(), text.size());
}

void DosServices::FileDelete(std::string_view name, int& error) {
  pc::Registers r;
  if (!PassName(name, r)) {
    error = pc::dos_error::kFileNotFound;
    return;
  }
  r.set_ah(0x41);
  error = Guarded(r);
}

// Tests by opening the file for reading; gives -1 when that works and 0 otherwise.
int DosServices::FileExists(std::string_view name) {
  pc::Registers open;
  if (!PassName(name, open)) return 0;
  pc::Registers version;
  // This call leaves the scratch memory alone, so the name passed above is still there for the
  // open.
  version.set_ah(0x30);
  if (Guarded(version) != 0) return 0;
  open.set_ah(0x3D);
  // The sharing bits exist from DOS 3 on; 0x40 lets other programs read and write meanwhile.
  open.set_al(version.al() >= 3 ? 0x40 : 0x00);
  if (Guarded(open) != 0) return 0;
  pc::Registers close;
  close.set_ah(0x3E);
  close.bx = open.ax;
  Guarded(close);
  return -1;
}

void DosServices::FileSetAttributes(std::string_view name, int attributes) {
  pc::Registers r;
  if (!PassName(name, r)) return;
  r.ax = 0x4301;
  r.cx = static_cast<uint16_t>(attributes);
  Guarded(r);
}

void DosServices::FileGetAttributes(std::string_view name, int& attributes, int& error) {
  pc::Registers r;
  if (!PassName(name, r)) {
    error = pc::dos_error::kFileNotFound;
    return;
  }
  r.ax = 0x4300;
  error = Guarded(r);
  // On failure attributes keeps the caller's value.
  if (error == 0) attributes = r.cx;
}

void DosServices::GetCurrentDrive(std::string& drive) {
  // Only the first character is replaced, so the caller must supply a string with room for it.
  if (drive.empty()) return;
  pc::Registers r;
  r.set_ah(0x19);
  Guarded(r);
  drive[0] = static_cast<char>('A' + r.al());
}

std::string DosServices::GetCurrentDir(std::string_view drive) {
  pc::Registers r;
  r.set_ah(0x47);
  // The low five bits number the drive in either case: 'C' is 0x43 and gives 3. A blank gives 0,
  // the current drive.
  r.set_dl(drive.empty() ? 0 : static_cast<uint8_t>(drive[0]) & 0x1F);
  r.ds = kScratchSegment;
  r.si = kDirectoryBuffer;
  machine_.Poke(kScratchSegment, kDirectoryBuffer, 0);
  if (Guarded(r) != 0) return {};
  // DOS leaves out the leading backslash, so the root directory comes back as an empty text.
  std::string path = "\\";
  for (uint16_t i = 0; i < 64; ++i) {
    uint8_t c = machine_.Peek(kScratchSegment, static_cast<uint16_t>(kDirectoryBuffer + i));
    if (c == 0) break;
    path.push_back(static_cast<char>(c));
  }
  return path;
}

void DosServices::Get4DosVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
  pc::Registers vector;
  vector.ax = 0x352F;
  machine_.Interrupt(pc::kDos, vector);
  // With no multiplex handler installed, the interrupt below would have nowhere to go.
  if (vector.es == 0 && vector.bx == 0) return;
  pc::Registers check;
  check.ax = 0xD44D;
  check.bx = 0;
  machine_.Interrupt(pc::kMultiplex, check);
  // Any other answer leaves major at 0, which StartUp takes as no 4DOS. A bx of 0x3305 gives major
  // 5 and minor 51.
  if (check.ax != 0x44DD) return;
  major = check.bl();
  minor = check.bh();
}

}  // namespace dos
