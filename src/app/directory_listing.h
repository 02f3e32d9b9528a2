// The listing line of one directory entry: name, size, 12-hour time, date.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr int kNameColumns = 14;
inline constexpr int kSizeColumns = 10;
inline constexpr int kBlankListing = 43;  // what a slot holds before the scan fills it

// "HH:MM" (24-hour) to the 6-character 12-hour form " 1:07p"; an hour that
// is not 00..24 stays as it is, with "a".
std::string TwelveHourTime(std::string_view time);

// The size column's text: the decimal size, "<DIR>" for 0, and a size too
// long for the column in the finest unit of 1024 that fits (K, M, G, T).
std::string SizeText(uint64_t size);

inline constexpr char kCutMark = '\xAF';  // » in code page 437

// The name column's text: the name in the display code page with a..z
// upper-cased, a name too long for the column cut with the mark, always 14
// columns.
std::string NameColumn(std::string_view name, char cut_mark = kCutMark);

// The whole 40-column line; date is MM-DD-YYYY, time HH:MM:SS.
std::string ListingLine(std::string_view name, uint64_t size, std::string_view time, std::string_view date,
                        char cut_mark = kCutMark);
// The same into line, whose room is used again.
void ListingLineInto(std::string& line, std::string_view name, uint64_t size, std::string_view time,
                     std::string_view date, char cut_mark = kCutMark);

}  // namespace app
