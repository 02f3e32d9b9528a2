/*
 * Keeps the sequencer and graphics registers as two small arrays, each reached through an index
 * port and a data port, with plane 2 as the only stored plane. The registers steer access through
 * the window, and a store to the plane moves the font generation on.
 */
#include "pc/vga.h"

#include <algorithm>

namespace pc {

Vga::Vga() {
  // Text mode 3: planes 0 and 1, odd/even addressing, B800h 32 KiB.
  sequencer_[2] = 0x03;
  sequencer_[4] = 0x03;
  graphics_[4] = 0x00;
  graphics_[5] = 0x10;
  graphics_[6] = 0x0E;
}

void Vga::AttachPorts(PortMap& ports) {
  ports.Register(0x3C4, nullptr, [this](uint8_t value) { sequencer_index_ = value; });
  ports.Register(
      0x3C5, [this] { return sequencer(sequencer_index_); },
      [this](uint8_t value) { WriteSequencer(sequencer_index_, value); });
  ports.Register(0x3CE, nullptr, [this](uint8_t value) { graphics_index_ = value; });
  ports.Register(
      0x3CF, [this] { return graphics(graphics_index_); },
      [this](uint8_t value) { WriteGraphics(graphics_index_, value); });
}

void Vga::WriteSequencer(uint8_t index, uint8_t value) { sequencer_[index & 7] = value; }

void Vga::WriteGraphics(uint8_t index, uint8_t value) { graphics_[index & 15] = value; }

uint8_t Vga::ReadWindow(uint16_t offset) const {
  // Only plane 2 is modelled; the other planes read as blank.
  return (graphics_[4] & 3) == 2 ? plane2_[offset] : 0;
}

void Vga::WriteWindow(uint16_t offset, uint8_t value) {
  // Bit 2 of the map mask enables plane 2: the initial 0x03 drops the write, 0x04 lets it through.
  if (sequencer_[2] & 0x04) {
    plane2_[offset] = value;
    ++font_generation_;
  }
}

void Vga::LoadFont(std::span<const uint8_t> bytes) {
  // A font shorter than the plane leaves the bytes after it as they were.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), plane2_.size()), plane2_.begin());
  ++font_generation_;
}

}  // namespace pc
