// The pieces of the program's frame and start-up that are plain values: the
// version and key line, the directory line, the size of the entry table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr int kDefaultMaxSlot = 600;
inline constexpr int kLargestMaxSlot = 32767;
inline constexpr size_t kDirectoryTextLength = 65;
inline constexpr size_t kMessageWidth = 77;

// major + minor / 100 in single precision, in its shortest form of at most
// seven significant digits: 5.51, 6, 5.05.
std::string VersionText(int major, int minor);
std::string VersionLine(int major, int minor);

// Drive, colon and path (code page 437), cut to 65 characters.
std::string DirectoryText(std::string_view drive_letter, std::string_view path);

// The word MEM anywhere in the upper-cased command line sizes the table from
// the free memory: one slot per KiB plus 40, at most 32767. Otherwise 600.
int MaxSlotFor(std::string_view command_line, uint32_t free_memory);

// What a full table leaves out, for the user: "601 of 5000 entries listed",
// and where the word MEM would list more (mem_slots, the table it would
// give; 0 where it is given already), ": start Quill with MEM for up to
// 32768". Empty when every entry found is listed.
std::string TableLimitNote(int64_t found, int listed, int mem_slots);

// "Descriptions NOT saved: ", the reason and ". Press a key"; "NOT saved: "
// where that lets the reason stand whole; the reason cut to fit the screen
// only beyond that.
// With file_changed (the save failed with the file changed all the same),
// the reason without the lead-in.
std::string SaveFailureMessage(std::string_view reason, bool file_changed = false);

}  // namespace app
