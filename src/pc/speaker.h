// The PC speaker: channel 2 of the 8254 timer (control port 43h, count port
// 42h, clocked at 1193182 Hz) and the gate and data bits of port 61h. The
// speaker sounds while both bits are on and the channel holds a count; the
// host is told of each tone when it ends (the gate closes or the rate
// changes), with the time it sounded, so no tone is ever cut short.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/host_port.h"
#include "pc/port_map.h"

namespace pc {

class Speaker {
 public:
  static constexpr double kTimerHertz = 1193182.0;
  static constexpr uint8_t kGateBit = 0x01, kDataBit = 0x02;

  explicit Speaker(HostPort& host) : host_(host) {}
  // Ports 42h, 43h and 61h.
  void AttachPorts(PortMap& ports);

  void WriteControl(uint8_t value);  // port 43h
  void WriteCount(uint8_t value);    // port 42h
  // Port 61h reads back what was written last.
  uint8_t ReadPortB() const { return port_b_; }
  void WritePortB(uint8_t value);

  // The channel's rate in whole hertz; nothing before a count was loaded.
  std::optional<int> Hertz() const;

 private:
  enum class Access : uint8_t { kLow = 1, kHigh = 2, kLowThenHigh = 3 };
  bool Sounding() const { return (port_b_ & (kGateBit | kDataBit)) == (kGateBit | kDataBit) && count_; }
  // Applies a change of the port or the count: a tone that was sounding
  // ends (the host hears of it), one that now sounds starts.
  template <typename Apply>
  void Change(Apply apply);

  HostPort& host_;
  uint8_t port_b_ = 0;
  Access access_ = Access::kLowThenHigh;
  bool bcd_ = false;
  bool high_next_ = false;  // the second byte of a low-then-high count is due
  uint8_t pending_low_ = 0;
  std::optional<uint32_t> count_;  // 0 written counts 65536 (10000 in BCD)
  Clock::time_point tone_start_{};
};

}  // namespace pc
