// What the machine is fitted with and the run's settings: filled by the
// host's main before the program runs, read by the program.
#pragma once
#include <cstdint>
#include <optional>

namespace pc {

struct FourDosVersion {
  uint8_t major = 8;
  uint8_t minor = 0;
};

// The character codes that the program's graphic pointer borrows for its
// arrow (kArrowCodes from kArrowFirstCode: a box of three cells by two,
// their glyphs composed from the cells under the pointer); a display that
// builds glyphs of its own for the display page leaves these to the arrow.
inline constexpr int kArrowFirstCode = 0xCF;
inline constexpr int kArrowCodes = 6;

// What the machine is fitted with. Hosts fill it before the program runs.
struct MachineConfig {
  bool vga_bios = false;                   // answers INT 10h AX=1A00h
  bool monochrome = false;                 // CRT port 3B4h, text at B000h
  bool mouse_driver = false;               // INT 33h vector set
  std::optional<FourDosVersion> four_dos;  // INT 2Fh AX=D44Dh answer
  uint8_t char_height = 16;                // BIOS data 85h
  uint8_t dos_major = 5, dos_minor = 0;    // INT 21h function 30h
  uint8_t cut_mark = 0xAF;                 // the display code page's mark for a cut name (»)
  // Hidden files read as any other: the description file need not be
  // unhidden while the program runs.
  bool reads_hidden_files = false;
  // Settings
  bool keep_layout = false;     // a save keeps the description file's order, line ends and quotes
  bool keep_missing = false;    // a save keeps the lines of names the directory does not hold
  bool driver_pointer = false;  // the window: the driver's text pointer, not the arrow
  int window_scale = 0;         // the window: pixels per VGA dot, 0 the largest that fits
  int description_max = 0;      // longest description a user may type; 0: by the file
  int codepage = 0;             // of a file that is not UTF-8; 65001: UTF-8; 0: not set
};

}  // namespace pc
