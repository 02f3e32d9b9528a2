// The display status register's retrace bit, driven by a virtual
// horizontal-retrace clock of 31.469 kHz (VGA text mode). Every retrace start
// that a program waits for costs one line time; the time is slept off in
// batches against the host's clock, never spun.
#pragma once
#include <chrono>
#include <cstdint>

#include "pc/host_port.h"
#include "pc/port_map.h"

namespace pc {

class Machine;

class RetraceClock {
 public:
  static constexpr double kLineRate = 31469.0;
  static constexpr std::chrono::nanoseconds kLine{31777};  // 1 / 31469 s

  RetraceClock(HostPort& host, Machine& machine) : host_(host), machine_(machine) {}
  // The input status registers of the colour (3DAh) and the monochrome
  // adapter (3BAh): only the one of the adapter in use (the CRT port of the
  // BIOS data area) answers, the other reads FFh.
  void AttachPorts(PortMap& ports);

  // A read of the status register: bit 0 set while in retrace. Each read
  // lets a quarter of a line pass; a line is one read in retrace and three
  // out of it, so waiting for a retrace start always takes exactly one line.
  uint8_t ReadStatus();

  // Retrace starts seen since the machine began (tests count these).
  uint64_t starts() const { return starts_; }

 private:
  void RetraceStarted();

  HostPort& host_;
  Machine& machine_;
  int phase_ = 0;
  uint64_t starts_ = 0;
  Clock::time_point deadline_{};
};

}  // namespace pc
