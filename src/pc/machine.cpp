#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/bios_data.h"

namespace pc {

namespace {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint16_t kHandlerSegment = 0xF000;
// An empty key poll waits for input this long while the program is at work
// (its screen changing, or it waiting on the retrace or the clock: the
// pointer scrolling the list paces itself by it) or the pointer has news
// that it reads only after its next poll, and for input alone
// (kNoTimedWork) once none of that has happened for a while; input ends
// either wait at once.
constexpr auto kIdleWait = std::chrono::milliseconds(10);
constexpr auto kStillAfter = std::chrono::milliseconds(100);

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
}

bool InTextMemory(uint32_t linear) { return linear >= 0xB0000 && linear < 0xC0000; }
bool InFontWindow(uint32_t linear) { return linear >= 0xA0000 && linear < 0xB0000; }

}  // namespace

Machine::Machine(HostPort& host, FileSystem& files, TextFiles& text_files, HostServices& services,
                 const MachineConfig& config)
    : host_(host),
      files_(files),
      config_(config),
      memory_(kMemorySize, 0),
      keyboard_(memory_),
      retrace_(host, *this),
      speaker_(host),
      host_call_(*this, files, text_files, services) {
  ResetBiosData();
  InstallStandardHandlers();
  // Text memory starts as blanks in light grey on black.
  for (uint32_t a = 0xB8000; a < 0xC0000; a += 2) {
    memory_[a] = ' ';
    memory_[a + 1] = 0x07;
  }
  for (uint32_t a = 0xB0000; a < 0xB1000; a += 2) {
    memory_[a] = ' ';
    memory_[a + 1] = 0x07;
  }
}

void Machine::ResetBiosData() {
  const uint16_t s = kBiosDataSegment;
  PokeWord(s, bda::kColumns, 80);
  Poke(s, bda::kVideoMode, config_.monochrome ? 7 : 3);
  PokeWord(s, bda::kPageSize, 4096);
  PokeWord(s, bda::kPageStart, 0);
  PokeWord(s, bda::kCrtPort, config_.monochrome ? 0x3B4 : 0x3D4);
  Poke(s, bda::kRowsMinusOne, 24);
  PokeWord(s, bda::kCharHeight, config_.char_height);
  PokeWord(s, bda::kCursorShape, 0x0607);
  for (int page = 0; page < 8; ++page) PokeWord(s, bda::kCursorPositions + 2 * page, 0);
  Poke(s, bda::kActivePage, 0);
  keyboard_.Reset();
  keyboard_.SetShiftFlags(0);
}

uint8_t Machine::Peek(uint16_t segment, uint16_t offset) const {
  uint32_t a = Linear(segment, offset);
  if (InFontWindow(a)) return vga_.FontWindowMapped() ? vga_.ReadWindow(a - 0xA0000) : 0xFF;
  if (a >= 0xB8000 && a < 0xC0000 && !vga_.TextWindowMapped()) return 0xFF;
  return memory_[a];
}

void Machine::Poke(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t a = Linear(segment, offset);
  if (InFontWindow(a)) {
    if (vga_.FontWindowMapped()) vga_.WriteWindow(a - 0xA0000, value);
    return;
  }
  if (InTextMemory(a)) {
    if (a >= 0xB8000 && !vga_.TextWindowMapped()) return;
    if (memory_[a] == value) return;
    ++video_generation_;
  }
  if (a >= 0xC0000) return;  // ROM
  memory_[a] = value;
}

uint16_t Machine::PeekWord(uint16_t segment, uint16_t offset) const {
  return Peek(segment, offset) | (Peek(segment, offset + 1) << 8);
}

void Machine::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, value & 0xFF);
  Poke(segment, offset + 1, value >> 8);
}

uint8_t* Machine::PlainMemory(uint16_t segment, uint16_t offset, size_t count) {
  return const_cast<uint8_t*>(std::as_const(*this).PlainMemory(segment, offset, count));
}

const uint8_t* Machine::PlainMemory(uint16_t segment, uint16_t offset, size_t count) const {
  const uint32_t start = Linear(segment, offset);
  if (offset + count > 0x10000 || start + count > 0xA0000) return nullptr;
  return memory_.data() + start;
}

void Machine::ReadMemory(uint16_t segment, uint16_t offset, char* out, size_t count) const {
  if (const uint8_t* plain = PlainMemory(segment, offset, count)) {
    if (count > 0) std::memcpy(out, plain, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(Peek(segment, static_cast<uint16_t>(offset + i)));
}

void Machine::WriteMemory(uint16_t segment, uint16_t offset, const char* bytes, size_t count) {
  if (uint8_t* plain = PlainMemory(segment, offset, count)) {
    if (count > 0) std::memcpy(plain, bytes, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) Poke(segment, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(bytes[i]));
}

uint8_t Machine::In(uint16_t port) {
  uint16_t crt = PeekWord(kBiosDataSegment, bda::kCrtPort);
  if (port == 0x3DA || port == 0x3BA) {
    // Only the status register of the adapter in use answers.
    if (port == crt + 6) return retrace_.ReadStatus();
    return 0xFF;
  }
  if (port == 0x61) return speaker_.ReadPortB();
  if (port == 0x3C5) return vga_.sequencer(sequencer_index_);
  if (port == 0x3CF) return vga_.graphics(graphics_index_);
  return 0xFF;
}

void Machine::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x42: speaker_.WriteCount(value); break;
    case 0x43: speaker_.WriteControl(value); break;
    case 0x61: speaker_.WritePortB(value); break;
    case 0x3C4: sequencer_index_ = value; break;
    case 0x3C5: vga_.WriteSequencer(sequencer_index_, value); break;
    case 0x3CE: graphics_index_ = value; break;
    case 0x3CF: vga_.WriteGraphics(graphics_index_, value); break;
    default: break;
  }
}

void Machine::OutWord(uint16_t port, uint16_t value) {
  Out(port, value & 0xFF);
  Out(port + 1, value >> 8);
}

std::pair<uint16_t, uint16_t> Machine::InstallHandler(InterruptHandler handler, uint8_t first_byte) {
  uint16_t offset = next_handler_offset_;
  next_handler_offset_ += 16;
  uint32_t a = Linear(kHandlerSegment, offset);
  memory_[a] = first_byte;
  handlers_[a] = std::move(handler);
  return {kHandlerSegment, offset};
}

void Machine::SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
  PokeWord(0, number * 4, offset);
  PokeWord(0, number * 4 + 2, segment);
}

std::pair<uint16_t, uint16_t> Machine::GetVector(uint8_t number) const {
  return {PeekWord(0, number * 4 + 2), PeekWord(0, number * 4)};
}

void Machine::Interrupt(uint8_t number, Registers& registers) {
  auto [segment, offset] = GetVector(number);
  auto it = handlers_.find(Linear(segment, offset));
  if (it == handlers_.end()) return;
  InterruptHandler handler = it->second;  // a handler may replace vectors
  handler(registers);
}

void Machine::InstallStandardHandlers() {
  auto set = [this](uint8_t n, InterruptHandler h) {
    auto [s, o] = InstallHandler(std::move(h));
    SetVector(n, s, o);
  };
  set(0x10, [this](Registers& r) { VideoBios(r); });
  set(0x15, [this](Registers& r) { SystemServices(r); });
  set(0x16, [this](Registers& r) { KeyboardBios(r); });
  set(0x21, [this](Registers& r) { Dos(r); });
  set(0x2F, [this](Registers& r) { Multiplex(r); });
  set(kHostCallVector, [this](Registers& r) { host_call_.Serve(r); });
  // DOS's own break handler ends the program; hosts never raise it (the
  // terminal is raw), and the program replaces it all the same.
  set(0x23, [](Registers&) {});
  // DOS's default critical-error handler would ask the user; here it fails
  // the call.
  set(0x24, [](Registers& r) { r.set_al(3); });
  // Without a driver the INT 33h vector stays 0000:0000.
  if (config_.mouse_driver) {
    set(0x33, [this](Registers& r) {
      mouse_.Interrupt(r, Peek(kBiosDataSegment, bda::kVideoMode),
                       Peek(kBiosDataSegment, bda::kCharHeight));
    });
  }
}

const uint8_t* Machine::DisplayedCells() const {
  if (Monochrome()) return &memory_[0xB0000];
  uint16_t start = PeekWord(kBiosDataSegment, bda::kPageStart);
  return &memory_[0xB8000 + std::min<uint32_t>(start, 0x8000 - 4000)];
}

bool Machine::Monochrome() const { return (PeekWord(kBiosDataSegment, bda::kCrtPort) & 0xFF) == 0xB4; }

Machine::Cursor Machine::DisplayedCursor() const {
  Cursor c;
  uint8_t page = Peek(kBiosDataSegment, bda::kActivePage) & 7;
  uint16_t pos = PeekWord(kBiosDataSegment, bda::kCursorPositions + 2 * page);
  c.row = pos >> 8;
  c.column = pos & 0xFF;
  uint16_t shape = PeekWord(kBiosDataSegment, bda::kCursorShape);
  uint8_t start = shape >> 8, end = shape & 0xFF;
  c.visible = (start & 0x20) == 0;
  c.first_line = start & 0x1F;
  c.last_line = end & 0x1F;
  return c;
}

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
  int top = r.ch(), left = r.cl(), bottom = std::min<int>(r.dh(), rows - 1),
      right = std::min<int>(r.dl(), columns - 1);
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
    case 0x01:
      PokeWord(s, bda::kCursorShape, r.cx);
      break;
    case 0x02:
      PokeWord(s, bda::kCursorPositions + 2 * (r.bh() & 7), r.dx);
      break;
    case 0x03:
      r.dx = PeekWord(s, bda::kCursorPositions + 2 * (r.bh() & 7));
      r.cx = PeekWord(s, bda::kCursorShape);
      break;
    case 0x06:
    case 0x07:
      ScrollWindow(r, r.ah() == 0x06);
      break;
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
    default:
      break;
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
    case 0x12:
      r.set_al(keyboard_.ShiftFlags());
      break;
    default:
      break;
  }
}

// --- INT 2Fh ----------------------------------------------------------------

void Machine::Multiplex(Registers& r) {
  if (r.ax == 0xD44D && r.bx == 0) {
    if (config_.four_dos) {
      r.ax = 0x44DD;
      r.set_bl(config_.four_dos->major);
      r.set_bh(config_.four_dos->minor);
    }
    return;
  }
  if (r.ax == 0x1600) {
    r.set_al(0x00);  // Windows in enhanced mode is not running
    return;
  }
}

// --- INT 21h ----------------------------------------------------------------

std::string Machine::ReadAsciiz(uint16_t segment, uint16_t offset, size_t max) const {
  std::string s;
  for (size_t i = 0; i < max; ++i) {
    uint8_t c = Peek(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

void Machine::DosCall(DosResult result, Registers& r) {
  if (result.critical >= 0) {
    Registers e;
    e.set_ah(0x00);
    e.di = static_cast<uint16_t>(result.critical);
    Interrupt(0x24, e);
    if (e.al() == 0) {  // ignore: DOS goes on as though the call had worked
      r.carry = false;
      return;
    }
    r.carry = true;
    r.ax = dos_error::kFailOnInt24;
    return;
  }
  r.carry = result.error != 0;
  if (r.carry) r.ax = result.error;
}

namespace {

void StoreFindData(Machine& m, uint16_t segment, uint16_t offset, const FindData& d) {
  for (int i = 0; i < 21; ++i) m.Poke(segment, offset + i, d.state[i]);
  m.Poke(segment, offset + 21, d.attributes);
  m.PokeWord(segment, offset + 22, d.time);
  m.PokeWord(segment, offset + 24, d.date);
  m.PokeWord(segment, offset + 26, d.size & 0xFFFF);
  m.PokeWord(segment, offset + 28, d.size >> 16);
  for (int i = 0; i < 13; ++i) m.Poke(segment, offset + 30 + i, static_cast<uint8_t>(d.name[i]));
}

}  // namespace

void Machine::Dos(Registers& r) {
  switch (r.ah()) {
    case 0x02:
      if (r.dl() == 7) host_.ConsoleBell();
      r.set_al(r.dl());
      break;
    case 0x19:
      r.set_al(files_.CurrentDrive());
      break;
    case 0x1A:
      dta_segment_ = r.ds;
      dta_offset_ = r.dx;
      break;
    case 0x25:
      SetVector(r.al(), r.ds, r.dx);
      break;
    case 0x2B:
      r.set_al(0xFF);  // the date is not set from here (and no DESQview answers)
      break;
    case 0x2F:
      r.es = dta_segment_;
      r.bx = dta_offset_;
      break;
    case 0x30:
      r.set_al(config_.dos_major);
      r.set_ah(config_.dos_minor);
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x35: {
      auto [segment, offset] = GetVector(r.al());
      r.es = segment;
      r.bx = offset;
      break;
    }
    case 0x3D: {
      uint16_t handle = 0;
      DosResult result = files_.Open(ReadAsciiz(r.ds, r.dx, 128), r.al(), handle);
      DosCall(result, r);
      if (result.ok()) r.ax = handle;
      break;
    }
    case 0x3E:
      DosCall(files_.Close(r.bx), r);
      break;
    case 0x41:
      DosCall(files_.Delete(ReadAsciiz(r.ds, r.dx, 128)), r);
      break;
    case 0x43: {
      std::string name = ReadAsciiz(r.ds, r.dx, 128);
      if (r.al() == 0x00) {
        uint16_t attributes = 0;
        DosResult result = files_.GetAttributes(name, attributes);
        DosCall(result, r);
        if (result.ok()) r.cx = attributes;
      } else {
        DosCall(files_.SetAttributes(name, r.cx), r);
      }
      break;
    }
    case 0x47: {
      std::string path;
      DosResult result = files_.CurrentDirectory(r.dl(), path);
      DosCall(result, r);
      if (result.ok()) {
        path.resize(std::min<size_t>(path.size(), 63));
        for (size_t i = 0; i < path.size(); ++i) Poke(r.ds, r.si + i, static_cast<uint8_t>(path[i]));
        Poke(r.ds, r.si + path.size(), 0);
      }
      break;
    }
    case 0x4C:
      throw ProgramExit{r.al()};
    case 0x4E: {
      FindData data;
      DosResult result = files_.FindFirst(ReadAsciiz(r.ds, r.dx, 128), r.cl(), data);
      DosCall(result, r);
      if (result.ok()) StoreFindData(*this, dta_segment_, dta_offset_, data);
      break;
    }
    case 0x4F: {
      std::array<uint8_t, 21> state;
      for (int i = 0; i < 21; ++i) state[i] = Peek(dta_segment_, dta_offset_ + i);
      FindData data;
      DosResult result = files_.FindNext(state, data);
      DosCall(result, r);
      if (result.ok()) StoreFindData(*this, dta_segment_, dta_offset_, data);
      break;
    }
    default:
      r.carry = true;
      r.ax = dos_error::kInvalidFunction;
      break;
  }
}

}  // namespace pc
