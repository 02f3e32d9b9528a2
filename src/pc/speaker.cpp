/*
 * Follows the timer and gate writes of a program and reports finished tones to the host.
 * WriteControl chooses how count bytes arrive, WriteCount assembles them, and both count and gate
 * changes pass through Change, which compares the sound before and after.
 */
#include "pc/speaker.h"

#include <cmath>

namespace pc {

namespace {

constexpr uint8_t kChannel2 = 2;

// A written 0 stands for the full range. In BCD each hex digit is a decimal one: 1234h counts
// 1234.
uint32_t CountOf(uint16_t written, bool bcd) {
  if (!bcd) return written == 0 ? 0x10000 : written;
  uint32_t count = 0;
  for (int shift = 12; shift >= 0; shift -= 4) count = count * 10 + ((written >> shift) & 0xF) % 10;
  return count == 0 ? 10000 : count;
}

}  // namespace

void Speaker::AttachPorts(PortMap& ports) {
  ports.Register(0x42, nullptr, [this](uint8_t value) { WriteCount(value); });
  ports.Register(0x43, nullptr, [this](uint8_t value) { WriteControl(value); });
  ports.Register(
      0x61, [this] { return ReadPortB(); }, [this](uint8_t value) { WritePortB(value); });
}

template <typename Apply>
void Speaker::Change(Apply apply) {
  bool was = Sounding();
  // The rate is taken before the change, since the tone that ends sounded at the old one.
  std::optional<int> hertz = Hertz();
  std::optional<uint32_t> count = count_;
  apply();
  bool now = Sounding();
  if (was && now && count_ == count) return;  // another bit of port 61h
  if (!was && !now) return;
  Clock::time_point at = host_.Now();
  if (was) host_.Tone(*hertz, std::chrono::duration<double>(at - tone_start_).count());
  if (now) tone_start_ = at;
}

void Speaker::WriteControl(uint8_t value) {
  // Only channel 2 drives the speaker; a latch command (access 0) changes
  // nothing that sounds.
  if ((value >> 6) != kChannel2 || ((value >> 4) & 3) == 0) return;
  access_ = static_cast<Access>((value >> 4) & 3);
  bcd_ = (value & 1) != 0;
  // A new control byte restarts the pair, so the next count byte is taken as the low one.
  high_next_ = false;
}

void Speaker::WriteCount(uint8_t value) {
  uint16_t written = 0;
  switch (access_) {
    case Access::kLow: written = value; break;
    case Access::kHigh: written = static_cast<uint16_t>(value << 8); break;
    case Access::kLowThenHigh:
      if (!high_next_) {
        pending_low_ = value;
        high_next_ = true;
        return;
      }
      high_next_ = false;
      written = static_cast<uint16_t>(pending_low_ | (value << 8));
      break;
  }
  uint32_t count = CountOf(written, bcd_);
  Change([&] { count_ = count; });
}

void Speaker::WritePortB(uint8_t value) {
  Change([&] { port_b_ = value; });
}

std::optional<int> Speaker::Hertz() const {
  if (!count_) return std::nullopt;
  // A count of 1193 gives 1000.15, rounded to 1000 Hz.
  return static_cast<int>(std::lround(kTimerHertz / *count_));
}

}  // namespace pc
