// The directory scan and the listing line of each entry.
#include "app/directory_listing.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/description_file.h"
#include "app/program.h"
#include "dos/ascii_case.h"
#include "dos/dos_services.h"

namespace app {

namespace {

constexpr int kMaxShownName = kNameColumns - 1;
constexpr int kSearchMask = 17;  // directories and read-only files; no hidden or system ones
constexpr size_t kSearchRecordSize = 64;

}  // namespace

namespace {

// Each of these writes its column at `at` and gives the end of what it wrote.

// "HH:MM" (24-hour) as TwelveHourTime gives it: at most 6 characters.
char* PutTwelveHourTime(char* at, std::string_view time) {
  static constexpr std::array<const char*, 25> kHours = {"12", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
                                                         " 9", "10", "11", "12", " 1", " 2", " 3", " 4", " 5",
                                                         " 6", " 7", " 8", " 9", "10", "11", "12"};
  std::string_view hour = time.substr(0, 2);
  const std::string_view minutes = time.size() > 3 ? time.substr(3, 2) : std::string_view();
  char suffix = 'a';
  if (hour.size() == 2 && hour[0] >= '0' && hour[0] <= '9' && hour[1] >= '0' && hour[1] <= '9') {
    const int value = (hour[0] - '0') * 10 + (hour[1] - '0');
    if (value <= 24) {
      suffix = value >= 12 && value < 24 ? 'p' : 'a';
      hour = kHours[static_cast<size_t>(value)];
    }
  }
  at = std::copy(hour.begin(), hour.end(), at);
  *at++ = ':';
  at = std::copy(minutes.begin(), minutes.end(), at);
  *at++ = suffix;
  return at;
}

// The size column's text as SizeText gives it: at most 10 characters.
char* PutSizeText(char* at, uint64_t size) {
  if (size == 0) {
    constexpr std::string_view kDirectory = "<DIR>";
    return std::copy(kDirectory.begin(), kDirectory.end(), at);
  }
  static constexpr char kUnits[] = {'\0', 'K', 'M', 'G', 'T'};
  for (char unit : kUnits) {
    std::array<char, 24> digits;
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), size).ptr;
    const size_t length = static_cast<size_t>(end - digits.data()) + (unit != '\0');
    if (length <= static_cast<size_t>(kSizeColumns) || unit == 'T') {
      at = std::copy(digits.data(), end, at);
      if (unit != '\0') *at++ = unit;
      return at;
    }
    size /= 1024;
  }
  return at;
}

// The name column's text as NameColumn gives it: always 14 columns.
char* PutNameColumn(char* at, std::string_view name, char cut_mark) {
  // The name comes in the display code page; a control code in it would
  // show as a glyph that is not there.
  const bool cut = name.size() > static_cast<size_t>(kMaxShownName);
  char* const end = at + kNameColumns;
  for (char c : cut ? name.substr(0, kMaxShownName - 1) : name)
    *at++ = static_cast<unsigned char>(c) < 0x20 ? '?' : dos::UpperAscii(c);
  if (cut) *at++ = cut_mark;
  std::fill(at, end, ' ');
  return end;
}

}  // namespace

std::string TwelveHourTime(std::string_view time) {
  std::array<char, 8> text;
  return std::string(text.data(), PutTwelveHourTime(text.data(), time));
}

std::string SizeText(uint64_t size) {
  std::array<char, 24> text;
  return std::string(text.data(), PutSizeText(text.data(), size));
}

std::string NameColumn(std::string_view name, char cut_mark) {
  std::array<char, kNameColumns> text;
  return std::string(text.data(), PutNameColumn(text.data(), name, cut_mark));
}

void ListingLineInto(std::string& line, std::string_view name, uint64_t size, std::string_view time,
                     std::string_view date, char cut_mark) {
  std::array<char, 64> text;
  char* at = PutNameColumn(text.data(), name, cut_mark);
  char* const size_end = at + kSizeColumns;
  at = PutSizeText(at, size);
  std::fill(at, std::max(at, size_end), ' ');
  at = PutTwelveHourTime(std::max(at, size_end), time.substr(0, 5));
  *at++ = ' ';
  *at++ = ' ';
  const std::string_view day = date.substr(0, 6), year = date.size() > 8 ? date.substr(8, 2) : std::string_view();
  at = std::copy(day.begin(), day.end(), at);
  at = std::copy(year.begin(), year.end(), at);
  line.assign(text.data(), at);
}

std::string ListingLine(std::string_view name, uint64_t size, std::string_view time, std::string_view date,
                        char cut_mark) {
  std::string line;
  ListingLineInto(line, name, size, time, date, cut_mark);
  return line;
}

void Program::ScanDirectory() {
  ProgramState& s = state_;
  const size_t slots = static_cast<size_t>(s.MaxSlot) + 1;
  if (s.Entries.Listing.size() != slots) s.Entries.Allocate(static_cast<int>(slots));
  for (size_t slot = 0; slot < slots; ++slot) {
    s.Entries.Listing[slot].assign(kBlankListing, ' ');
    s.Entries.Name[slot].clear();
  }
  s.EntryCount = 0;
  s.EntriesFound = 0;
  dos::SearchRecord record(kSearchRecordSize, ' ');
  const char cut_mark = static_cast<char>(machine_.config().cut_mark);
  int error = 0;
  // Each call gives the entry with its whole name and true size (one call
  // of the host).
  dos::FoundEntry entry;
  dos_.FindFirst(record, "*.*", kSearchMask, error, &entry);
  while (error == 0) {
    // The description file is the program's own record, hidden or not.
    if (entry.name != "." && entry.name != ".." && !IsDescriptionFileName(entry.name)) {
      ++s.EntriesFound;
      // Past a full table the search goes on only to count what it leaves out.
      if (static_cast<size_t>(s.EntryCount) < slots) {
        const std::array<char, 8> time = dos::TimeText(entry.time);
        const std::array<char, 10> date = dos::DateText(entry.date);
        ListingLineInto(s.Entries.Listing[s.EntryCount], entry.name, entry.size, {time.data(), time.size()},
                        {date.data(), date.size()}, cut_mark);
        s.Entries.Name[s.EntryCount] = entry.name;
        ++s.EntryCount;
      }
    }
    dos_.FindNext(record, error, &entry);
  }
}

}  // namespace app
