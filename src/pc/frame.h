// What a display shows of the machine at one moment: the displayed text
// page, the cursor and the font in plane 2, with the counters that tell a
// host whether anything changed since the frame it showed last.
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace pc {

struct Frame {
  const uint8_t* cells = nullptr;  // 80x25 pairs of character and attribute
  uint64_t video_generation = 0;
  Machine::Cursor cursor;
  const uint8_t* font = nullptr;  // plane 2: glyph c at c * 32
  uint64_t font_generation = 0;

  static Frame Of(const Machine& machine) {
    return {machine.DisplayedCells(), machine.video_generation(), machine.DisplayedCursor(),
            machine.font_plane().data(), machine.font_generation()};
  }
};

// Parts of a frame that changed, as bits.
enum FrameChange : unsigned {
  kFrameSame = 0,
  kFrameCells = 1,
  kFrameCursor = 2,
  kFrameFont = 4,
  kFrameAll = 7,
};

// The frame a host showed last.
class FrameWatch {
 public:
  // What differs between now and the frame shown; everything when none is.
  // Inline: a host asks at every wait, and mostly nothing changed.
  unsigned Changes(const Frame& now) const {
    if (!valid_) return kFrameAll;
    unsigned changes = kFrameSame;
    // Another page start shows other cells even where no cell was written.
    if (now.cells != shown_.cells || now.video_generation != shown_.video_generation) changes |= kFrameCells;
    if (!(now.cursor == shown_.cursor)) changes |= kFrameCursor;
    if (now.font != shown_.font || now.font_generation != shown_.font_generation) changes |= kFrameFont;
    return changes;
  }
  void Shown(const Frame& frame) {
    shown_ = frame;
    valid_ = true;
  }
  // What the display shows is unknown: the next frame counts as all new.
  void Invalidate() { valid_ = false; }

 private:
  bool valid_ = false;
  Frame shown_;
};

}  // namespace pc
