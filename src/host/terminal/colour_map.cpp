/*
 * Turns PC attribute bytes into what a terminal can show. The constructor fills two tables for the
 * chosen mode: the colours of each pair, and for each of the 256 attributes the pair and flags to
 * draw it with. Both must number pairs alike, since a style refers to its colours only by pair
 * number. Sgr uses no pairs and works out its colours directly from the attribute, with the same
 * conversions.
 */
#include "host/terminal/colour_map.h"

#include <climits>

namespace terminal {

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Squared distance in RGB; at most 3 * 255 * 255 = 195075, so int is enough.
int Distance(uint32_t a, int r, int g, int b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - r;
  int dg = static_cast<int>((a >> 8) & 0xFF) - g;
  int db = static_cast<int>(a & 0xFF) - b;
  return dr * dr + dg * dg + db * db;
}

// On 8 colours there are 64 foreground and background pairs but only 63
// colour pairs: bright magenta on magenta gives up its own.
constexpr int kAnsi8DroppedCombination = 5 + 8 * 5;

// Pair numbers start at 1, and those after the dropped combination 45 move down by one: 44 gives
// 45, 46 gives 46, 63 gives 63. The dropped one itself would also give 46, so callers must handle
// it first.
int Ansi8Pair(int foreground, int background) {
  int combination = foreground + 8 * background;
  return 1 + combination - (combination > kAnsi8DroppedCombination ? 1 : 0);
}

}  // namespace

ColourMode ChooseColourMode(int colours, int pairs) {
  // Pair 0 is reserved by curses, so 128 pairs of our own need a count of at least 129; 8 colours
  // make do with 1 to 63.
  if (colours >= 256 && pairs > 128) return ColourMode::kXterm256;
  if (colours >= 16 && pairs > 128) return ColourMode::kAnsi16;
  if (colours >= 8 && pairs >= 64) return ColourMode::kAnsi8;
  return ColourMode::kMono;
}

int NearestXterm256(uint32_t rgb) {
  int best = 16, best_distance = INT_MAX;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        int d = Distance(rgb, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
        if (d < best_distance) best = 16 + 36 * r + 6 * g + b, best_distance = d;
      }
  for (int i = 0; i < 24; ++i) {
    int level = 8 + 10 * i;
    int d = Distance(rgb, level, level, level);
    // On a tie the cube colour found earlier stays. For 0x555555 the cube's best is 95 (distance
    // 300), but grey 88 at i = 8 has 27, giving 240.
    if (d < best_distance) best = 232 + i, best_distance = d;
  }
  return best;
}

int PcToXterm256(int pc_colour) { return NearestXterm256(kVgaPalette[pc_colour & 15]); }

int PcToAnsi(int pc_colour) {
  // PC: bit 0 blue, bit 2 red. ANSI: bit 0 red, bit 2 blue.
  return (pc_colour & 2) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

ColourMap::ColourMap(ColourMode mode) : mode_(mode) {
  switch (mode_) {
    case ColourMode::kXterm256:
    case ColourMode::kAnsi16:
      pair_count_ = 128;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
          PairColours& p = pairs_[1 + fg + 16 * bg];
          if (mode_ == ColourMode::kXterm256) {
            p = {PcToXterm256(fg), PcToXterm256(bg)};
          } else {
            // Only the low three bits change order; the bright bit is added back: PC 9 becomes 4 +
            // 8 = 12.
            p = {PcToAnsi(fg & 7) + (fg & 8), PcToAnsi(bg)};
          }
        }
      break;
    case ColourMode::kAnsi8:
      pair_count_ = 63;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          if (fg + 8 * bg == kAnsi8DroppedCombination) continue;
          pairs_[Ansi8Pair(fg, bg)] = {PcToAnsi(fg), PcToAnsi(bg)};
        }
      break;
    case ColourMode::kMono: break;
  }
  for (int a = 0; a < 256; ++a) {
    // Bits 0-3 are the foreground, 4-6 the background and 7 blink: 0x1E is 14 on 1, pair 1 + 14 +
    // 16 = 31.
    int fg = a & 15, bg = (a >> 4) & 7;
    CellStyle& s = styles_[a];
    s.blink = (a & 0x80) != 0;
    switch (mode_) {
      case ColourMode::kXterm256:
      case ColourMode::kAnsi16: s.pair = 1 + fg + 16 * bg; break;
      case ColourMode::kAnsi8:
        s.bold = (fg & 8) != 0;
        if ((fg & 7) + 8 * bg == kAnsi8DroppedCombination) {
          // Unseen text stays unseen; bright text shows bright white.
          s.blank = !s.bold;
          s.pair = Ansi8Pair(s.bold ? 7 : 0, bg);
        } else {
          s.pair = Ansi8Pair(fg & 7, bg);
        }
        break;
      case ColourMode::kMono:
        s.bold = (fg & 8) != 0;
        s.reverse = bg != 0;
        // Without colours, text equal to its background would show up, so it is blanked unless
        // bold.
        s.blank = (fg & 7) == bg && !s.bold;
        break;
    }
  }
}

// Starts with a reset, so nothing of the previous attribute carries over. In kAnsi16, 0x1E gives
// "0;93;44" between the escape and the final m.
std::string ColourMap::Sgr(uint8_t attribute) const {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  std::string out = "\x1b[0";
  auto add = [&out](int n) { out += ';' + std::to_string(n); };
  switch (mode_) {
    case ColourMode::kXterm256:
      out += ";38;5;" + std::to_string(PcToXterm256(fg)) + ";48;5;" + std::to_string(PcToXterm256(bg));
      break;
    case ColourMode::kAnsi16:
      add(fg < 8 ? 30 + PcToAnsi(fg) : 90 + PcToAnsi(fg & 7));
      add(40 + PcToAnsi(bg));
      break;
    case ColourMode::kAnsi8:
      if (fg & 8) add(1);
      add(30 + PcToAnsi(fg & 7));
      add(40 + PcToAnsi(bg));
      break;
    case ColourMode::kMono:
      if (fg & 8) add(1);
      if (bg != 0) add(7);
      break;
  }
  if (attribute & 0x80) add(5);
  return out + "m";
}

}  // namespace terminal
