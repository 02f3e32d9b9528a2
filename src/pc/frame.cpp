/*
 * Snapshots the displayed state and tells what differs from the snapshot shown last, comparing
 * pointers and generation counters, never the bytes.
 */
#include "pc/frame.h"

namespace pc {

Frame Frame::Of(const Machine& machine) {
  Frame frame;
  frame.cells = machine.DisplayedCells();
  frame.video_generation = machine.video_generation();
  frame.cursor = machine.DisplayedCursor();
  frame.font = machine.vga().font_plane().data();
  frame.font_generation = machine.vga().font_generation();
  return frame;
}

unsigned FrameWatch::Changes(const Frame& now) const {
  if (!valid_) return kFrameAll;
  // Differences add up as bits: a moved cursor and a new font give 2 | 4 = 6.
  unsigned changes = kFrameSame;
  // Another page start shows other cells even where no cell was written.
  if (now.cells != shown_.cells || now.video_generation != shown_.video_generation) changes |= kFrameCells;
  if (!(now.cursor == shown_.cursor)) changes |= kFrameCursor;
  if (now.font != shown_.font || now.font_generation != shown_.font_generation) changes |= kFrameFont;
  return changes;
}

void FrameWatch::Shown(const Frame& frame) {
  shown_ = frame;
  // Until this is set, Changes answers kFrameAll without reading shown_.
  valid_ = true;
}

}  // namespace pc
