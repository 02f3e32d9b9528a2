// The directory scan and the listing line of each entry.
#include "app/directory_listing.h"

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

void PadTo(std::string& text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

namespace {

// "HH:MM" (24-hour) as TwelveHourTime gives it, after out.
void AppendTwelveHourTime(std::string& out, std::string_view time) {
  static constexpr std::array<const char*, 25> kHours = {"12", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
                                                         " 9", "10", "11", "12", " 1", " 2", " 3", " 4", " 5",
                                                         " 6", " 7", " 8", " 9", "10", "11", "12"};
  const std::string_view hour = time.substr(0, 2);
  const std::string_view minutes = time.size() > 3 ? time.substr(3, 2) : std::string_view();
  char suffix = 'a';
  if (hour.size() == 2 && hour[0] >= '0' && hour[0] <= '9' && hour[1] >= '0' && hour[1] <= '9') {
    const int value = (hour[0] - '0') * 10 + (hour[1] - '0');
    if (value <= 24) {
      suffix = value >= 12 && value < 24 ? 'p' : 'a';
      out += kHours[static_cast<size_t>(value)];
    } else {
      out += hour;
    }
  } else {
    out += hour;
  }
  out += ':';
  out += minutes;
  out += suffix;
}

// The size column's text, as SizeText gives it, after out.
void AppendSizeText(std::string& out, uint64_t size) {
  if (size == 0) {
    out += "<DIR>";
    return;
  }
  static constexpr char kUnits[] = {'\0', 'K', 'M', 'G', 'T'};
  for (char unit : kUnits) {
    std::array<char, 24> digits;
    const auto [end, error] = std::to_chars(digits.begin(), digits.end(), size);
    const size_t length = static_cast<size_t>(end - digits.begin()) + (unit != '\0');
    if (length <= static_cast<size_t>(kSizeColumns) || unit == 'T') {
      out.append(digits.begin(), end);
      if (unit != '\0') out += unit;
      return;
    }
    size /= 1024;
  }
}

// The name column's text, as NameColumn gives it, after out.
void AppendNameColumn(std::string& out, std::string_view name, char cut_mark) {
  // The name comes in the display code page; a control code in it would
  // show as a glyph that is not there.
  const bool cut = name.size() > static_cast<size_t>(kMaxShownName);
  const size_t start = out.size();
  for (char c : cut ? name.substr(0, kMaxShownName - 1) : name)
    out += static_cast<unsigned char>(c) < 0x20 ? '?' : dos::UpperAscii(c);
  if (cut) out += cut_mark;
  PadTo(out, start + kNameColumns);
}

}  // namespace

std::string TwelveHourTime(std::string_view time) {
  std::string text;
  AppendTwelveHourTime(text, time);
  return text;
}

std::string SizeText(uint64_t size) {
  std::string text;
  AppendSizeText(text, size);
  return text;
}

std::string NameColumn(std::string_view name, char cut_mark) {
  std::string shown;
  AppendNameColumn(shown, name, cut_mark);
  return shown;
}

void ListingLineInto(std::string& line, std::string_view name, uint64_t size, std::string_view time,
                     std::string_view date, char cut_mark) {
  line.clear();
  AppendNameColumn(line, name, cut_mark);
  const size_t size_column = line.size();
  AppendSizeText(line, size);
  PadTo(line, size_column + kSizeColumns);
  AppendTwelveHourTime(line, time.substr(0, 5));
  line += "  ";
  line += date.substr(0, 6);
  if (date.size() > 8) line += date.substr(8, 2);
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
