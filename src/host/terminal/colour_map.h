// The PC's 16 colours on a terminal: which colour pairs to set up, how a cell's
// attribute byte is drawn, and the same as SGR text for the final screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "pc/vga_palette.h"

namespace terminal {

enum class ColourMode {
  kMono,    // no colours: reverse for a light background, bold for bright
  kAnsi8,   // 8 ANSI colours, bright foregrounds as bold
  kAnsi16,  // 16 ANSI colours in PC order
  kXterm256,
};

ColourMode ChooseColourMode(int colours, int pairs);

using pc::kVgaPalette;

// The nearest colour of the xterm-256 cube and grey ramp (16..255; the first
// 16 follow the terminal's theme and are never chosen).
int NearestXterm256(uint32_t rgb);

// PC colour (0..15) to xterm-256 index, nearest to the VGA palette.
int PcToXterm256(int pc_colour);
// PC colour (0..7) to ANSI colour: the bit order of red and blue differs.
int PcToAnsi(int pc_colour);

struct CellStyle {
  int pair = 0;  // colour pair, 0 in kMono
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool blank = false;  // the glyph cannot be seen: draw a blank
};

struct PairColours {
  int foreground = 0, background = 0;  // terminal colour numbers
};

class ColourMap {
 public:
  explicit ColourMap(ColourMode mode);

  ColourMode mode() const { return mode_; }
  // Pairs 1..pair_count() are used.
  int pair_count() const { return pair_count_; }
  PairColours Pair(int pair) const { return pairs_[pair]; }
  const CellStyle& Style(uint8_t attribute) const { return styles_[attribute]; }
  // The SGR sequence that sets every part of attribute (from a reset).
  std::string Sgr(uint8_t attribute) const;

 private:
  ColourMode mode_;
  int pair_count_ = 0;
  std::array<PairColours, 129> pairs_{};
  std::array<CellStyle, 256> styles_{};
};

}  // namespace terminal
