#include "pc/retrace_clock.h"

#include "pc/bios_data.h"
#include "pc/machine.h"

namespace pc {

namespace {
// Sleep once this much wall time is owed; fall back to the present time
// when the program has been busy or idle for longer than this.
constexpr auto kBatch = std::chrono::milliseconds(2);
constexpr auto kSlack = std::chrono::milliseconds(20);
}  // namespace

void RetraceClock::AttachPorts(PortMap& ports) {
  for (uint16_t port : {uint16_t{0x3DA}, uint16_t{0x3BA}}) {
    ports.Register(
        port,
        [this, port]() -> uint8_t {
          const uint16_t crt = machine_.PeekWord(kBiosDataSegment, bda::kCrtPort);
          return port == crt + 6 ? ReadStatus() : 0xFF;
        },
        nullptr);
  }
}

uint8_t RetraceClock::ReadStatus() {
  uint8_t status = phase_ == 0 ? 0x01 : 0x00;
  phase_ = (phase_ + 1) % 4;
  if (phase_ == 0) RetraceStarted();
  return status;
}

void RetraceClock::RetraceStarted() {
  ++starts_;
  Clock::time_point now = host_.Now();
  if (deadline_ + kSlack < now) deadline_ = now;
  deadline_ += kLine;
  if (deadline_ - now >= kBatch) host_.SleepUntil(machine_, deadline_);
}

}  // namespace pc
