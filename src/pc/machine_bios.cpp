// The machine's BIOS: INT 10h (video), INT 15h (system services) and
// INT 16h (keyboard), and the wait of a key poll that finds nothing.
#include <algorithm>

#include "pc/bios_data.h"
#include "pc/machine.h"

namespace pc {

namespace {

// An empty key poll waits for input this long while the program is at work
// (its screen changing, or it waiting on the retrace or the clock: the
// pointer scrolling the list paces itself by it) or the pointer has news
// that it reads only after its next poll, and for input alone
// (kNoTimedWork) once none of that has happened for a while; input ends
// either wait at once.
constexpr auto kIdleWait = std::chrono::milliseconds(10);
constexpr auto kStillAfter = std::chrono::milliseconds(100);

}  // namespace

void Machine::KeyPollEmpty() {
  Clock::time_point now = host_.Now();
  uint64_t activity = video_generation_ + retrace_.starts() + timed_waits_ + pointer_news_;
  if (activity != idle_activity_) {
    idle_activity_ = activity;
    last_activity_ = now;
  }
  host_.Idle(*this, now - last_activity_ < kStillAfter ? kIdleWait : kNoTimedWork);
}

// --- INT 10h: the video BIOS ------------------------------------------------

void Machine::ScrollWindow(const Registers& r, bool up) {
  const uint16_t s = kBiosDataSegment;
  int columns = PeekWord(s, bda::kColumns);
  int rows = Peek(s, bda::kRowsMinusOne) + 1;
  int top = r.ch(), left = r.cl(), bottom = std::min<int>(r.dh(), rows - 1), right = std::min<int>(r.dl(), columns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int lines = r.al();
  if (lines == 0 || lines >= height) lines = 0;
  uint16_t segment = Monochrome() ? kMonoTextSegment : kColorTextSegment;
  uint16_t base = Monochrome() ? 0 : PeekWord(s, bda::kPageStart);
  auto cell = [&](int row, int col) { return static_cast<uint16_t>(base + (row * columns + col) * 2); };
  auto copy_row = [&](int from, int to) {
    for (int c = left; c <= right; ++c) PokeWord(segment, cell(to, c), PeekWord(segment, cell(from, c)));
  };
  auto blank_row = [&](int row) {
    for (int c = left; c <= right; ++c) PokeWord(segment, cell(row, c), (r.bh() << 8) | ' ');
  };
  if (lines == 0) {
    for (int row = top; row <= bottom; ++row) blank_row(row);
  } else if (up) {
    for (int row = top; row + lines <= bottom; ++row) copy_row(row + lines, row);
    for (int row = bottom - lines + 1; row <= bottom; ++row) blank_row(row);
  } else {
    for (int row = bottom; row - lines >= top; --row) copy_row(row - lines, row);
    for (int row = top; row < top + lines; ++row) blank_row(row);
  }
}

void Machine::VideoBios(Registers& r) {
  const uint16_t s = kBiosDataSegment;
  switch (r.ah()) {
    case 0x01: PokeWord(s, bda::kCursorShape, r.cx); break;
    case 0x02: PokeWord(s, bda::kCursorPositions + 2 * (r.bh() & 7), r.dx); break;
    case 0x03:
      r.dx = PeekWord(s, bda::kCursorPositions + 2 * (r.bh() & 7));
      r.cx = PeekWord(s, bda::kCursorShape);
      break;
    case 0x06:
    case 0x07: ScrollWindow(r, r.ah() == 0x06); break;
    case 0x08: {
      uint8_t page = r.bh() & 7;
      uint16_t pos = PeekWord(s, bda::kCursorPositions + 2 * page);
      int columns = PeekWord(s, bda::kColumns);
      uint16_t offset;
      uint16_t segment;
      if (Monochrome()) {
        segment = kMonoTextSegment;
        offset = ((pos >> 8) * columns + (pos & 0xFF)) * 2;
      } else {
        segment = kColorTextSegment;
        offset = page * PeekWord(s, bda::kPageSize) + ((pos >> 8) * columns + (pos & 0xFF)) * 2;
      }
      r.ax = PeekWord(segment, offset);
      break;
    }
    case 0x0F:
      r.set_al(Peek(s, bda::kVideoMode));
      r.set_ah(static_cast<uint8_t>(PeekWord(s, bda::kColumns)));
      r.set_bh(Peek(s, bda::kActivePage));
      break;
    case 0x1A:
      if (r.al() == 0x00 && config_.vga_bios) {
        r.set_al(0x1A);
        r.bx = Monochrome() ? 0x0007 : 0x0008;
      }
      break;
    default: break;
  }
}

// --- INT 15h and INT 16h ----------------------------------------------------

void Machine::SystemServices(Registers& r) {
  // No TopView-compatible multitasker answers AX=1022h: BX stays as given.
  if (r.ax == 0x1022) return;
  if (r.ah() == 0x86) {
    // Wait CX:DX microseconds; the host shows the screen and takes input
    // meanwhile, as in every other wait.
    auto wait = std::chrono::microseconds((static_cast<uint32_t>(r.cx) << 16) | r.dx);
    ++timed_waits_;
    host_.SleepUntil(*this, host_.Now() + wait);
    r.carry = false;
    return;
  }
  r.carry = true;
  r.set_ah(0x86);
}

void Machine::KeyboardBios(Registers& r) {
  uint16_t code = 0;
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      while (!keyboard_.Pop(code)) KeyPollEmpty();
      r.ax = code;
      break;
    case 0x01:
    case 0x11:
      if (!keyboard_.Peek(code)) {
        KeyPollEmpty();
        if (!keyboard_.Peek(code)) {
          r.zero = true;
          break;
        }
      }
      r.zero = false;
      r.ax = code;
      break;
    case 0x02:
    case 0x12: r.set_al(keyboard_.ShiftFlags()); break;
    default: break;
  }
}

}  // namespace pc
