// The VGA's sequencer and graphics controller registers that decide how
// memory is mapped, and plane 2, which holds the character generator's font:
// glyph c is the 32 bytes at c * 32, one byte a scan line, bit 7 leftmost.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "pc/port_map.h"

namespace pc {

class Vga {
 public:
  static constexpr int kPlaneSize = 0x10000;

  Vga();
  // The sequencer's index and data ports (3C4h, 3C5h) and the graphics
  // controller's (3CEh, 3CFh).
  void AttachPorts(PortMap& ports);
  void WriteSequencer(uint8_t index, uint8_t value);
  void WriteGraphics(uint8_t index, uint8_t value);
  uint8_t sequencer(uint8_t index) const { return sequencer_[index & 7]; }
  uint8_t graphics(uint8_t index) const { return graphics_[index & 15]; }

  // A000h shows plane 2 (memory map select 01b in graphics register 6).
  bool FontWindowMapped() const { return ((graphics_[6] >> 2) & 3) == 1; }
  // B800h shows the text buffer (memory map select 11b, text mode).
  bool TextWindowMapped() const { return ((graphics_[6] >> 2) & 3) == 3; }
  // Access through the A000h window.
  uint8_t ReadWindow(uint16_t offset) const;
  void WriteWindow(uint16_t offset, uint8_t value);

  // Plane 2 for hosts and tests. LoadFont writes a font from the plane's
  // start, as the adapter holds it from power-on (at most the plane).
  void LoadFont(std::span<const uint8_t> bytes);
  const std::array<uint8_t, kPlaneSize>& font_plane() const { return plane2_; }
  uint64_t font_generation() const { return font_generation_; }

 private:
  uint8_t sequencer_index_ = 0, graphics_index_ = 0;
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 16> graphics_{};
  std::array<uint8_t, kPlaneSize> plane2_{};
  uint64_t font_generation_ = 0;
};

}  // namespace pc
