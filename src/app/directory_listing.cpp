// The directory scan and the listing line of each entry.
#include "app/directory_listing.h"

#include <array>

#include "app/description_file.h"
#include "app/program.h"
#include "dos/ascii_case.h"

namespace app {

namespace {

constexpr int kMaxShownName = kNameColumns - 1;
constexpr int kSearchMask = 17;  // directories and read-only files; no hidden or system ones
constexpr size_t kSearchRecordSize = 64;

void PadTo(std::string& text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

std::string TwelveHourTime(std::string_view time) {
  static constexpr std::array<const char*, 25> kHours = {"12", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
                                                         " 9", "10", "11", "12", " 1", " 2", " 3", " 4", " 5",
                                                         " 6", " 7", " 8", " 9", "10", "11", "12"};
  std::string hour(time.substr(0, 2));
  std::string minutes(time.size() > 3 ? time.substr(3, 2) : std::string_view());
  char suffix = 'a';
  if (hour.size() == 2 && hour[0] >= '0' && hour[0] <= '9' && hour[1] >= '0' && hour[1] <= '9') {
    int value = (hour[0] - '0') * 10 + (hour[1] - '0');
    if (value <= 24) {
      suffix = value >= 12 && value < 24 ? 'p' : 'a';
      hour = kHours[static_cast<size_t>(value)];
    }
  }
  return hour + ":" + minutes + suffix;
}

std::string SizeText(uint64_t size) {
  if (size == 0) return "<DIR>";
  std::string text = std::to_string(size);
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T'};
  for (char unit : kUnits) {
    if (text.size() <= static_cast<size_t>(kSizeColumns)) break;
    size /= 1024;
    text = std::to_string(size) + unit;
  }
  return text;
}

std::string NameColumn(std::string_view name, char cut_mark) {
  // The name comes in the display code page; a control code in it would
  // show as a glyph that is not there.
  std::string shown(name);
  for (char& c : shown) c = static_cast<unsigned char>(c) < 0x20 ? '?' : dos::UpperAscii(c);
  if (shown.size() > static_cast<size_t>(kMaxShownName)) {
    shown.resize(kMaxShownName - 1);
    shown.push_back(cut_mark);
  }
  PadTo(shown, kNameColumns);
  return shown;
}

std::string ListingLine(std::string_view name, uint64_t size, std::string_view time, std::string_view date,
                        char cut_mark) {
  std::string line = NameColumn(name, cut_mark);
  std::string size_text = SizeText(size);
  PadTo(size_text, kSizeColumns);
  line += size_text;
  line += TwelveHourTime(time.substr(0, 5));
  line += "  ";
  line += date.substr(0, 6);
  if (date.size() > 8) line += date.substr(8, 2);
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
  int error = 0;
  dos_.FindFirst(record, "*.*", kSearchMask, error);
  while (error == 0) {
    // One call of the host gives the whole name and the true size.
    dos::FoundEntry entry = dos_.RecordNameAndSize(record);
    // The description file is the program's own record, hidden or not.
    if (entry.name != "." && entry.name != ".." && !IsDescriptionFileName(entry.name)) {
      ++s.EntriesFound;
      // Past a full table the search goes on only to count what it leaves out.
      if (static_cast<size_t>(s.EntryCount) < slots) {
        s.Entries.Listing[s.EntryCount] =
            ListingLine(entry.name, entry.size, dos_.RecordTime(record), dos_.RecordDate(record),
                        static_cast<char>(machine_.config().cut_mark));
        s.Entries.Name[s.EntryCount] = std::move(entry.name);
        ++s.EntryCount;
      }
    }
    dos_.FindNext(record, error);
  }
}

}  // namespace app
