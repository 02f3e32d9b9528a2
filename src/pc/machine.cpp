/*
 * Builds the machine and carries the program's memory, port and interrupt accesses to the parts
 * that answer them. One flat megabyte backs the address space except the font window, which the
 * adapter serves; Peek and Poke apply the video and ROM rules, and block copies bypass them only
 * for ordinary memory. An interrupt reads its vector from that same memory and turns the address
 * back into an index into handlers_. The constructor attaches the ports, sets up the BIOS data and
 * installs the handlers. The functions for the display work from the BIOS data area, so they
 * follow what the program writes there.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/bios_data.h"

namespace pc {

namespace {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint16_t kHandlerSegment = 0xF000;
constexpr uint32_t kHandlerSpacing = 16;

// Addresses wrap at 1 MB: FFFF:0010 comes to 100000h and is masked to 0.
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
  speaker_.AttachPorts(ports_);
  vga_.AttachPorts(ports_);
  retrace_.AttachPorts(ports_);
  ResetBiosData();
  InstallStandardHandlers();
  // Text memory starts as blanks in light grey on black.
  for (uint32_t a = 0xB8000; a < 0xC0000; a += 2) {
    // Stored directly rather than through Poke, so the fill neither depends on the adapter's
    // mapping nor raises video_generation_.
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
  // Monochrome() reads this word back to choose the displayed buffer, so it has to agree with the
  // video mode set above.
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
  // Only the half from B8000h up depends on the mapping; B0000h to B7FFFh can always be read.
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
    // Rewriting the same value is not a change, so video_generation_ rises only when a byte of
    // text memory differs.
    if (memory_[a] == value) return;
    ++video_generation_;
  }
  if (a >= 0xC0000) return;  // ROM
  memory_[a] = value;
}

uint16_t Machine::PeekWord(uint16_t segment, uint16_t offset) const {
  // The offset wraps within its segment: a word at FFFFh takes its high byte from offset 0 of the
  // same segment.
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
  // Both ends may be touched but not passed: offset FFF0h with 16 bytes is accepted, with 17 it is
  // not. Anything reaching A0000h goes byte by byte, so that Peek and Poke can apply their rules.
  if (offset + count > 0x10000 || start + count > 0xA0000) return nullptr;
  return memory_.data() + start;
}

void Machine::ReadMemory(uint16_t segment, uint16_t offset, char* out, size_t count) const {
  if (const uint8_t* plain = PlainMemory(segment, offset, count)) {
    // memcpy must not be given a null pointer even for zero bytes, so an empty copy skips it.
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

uint8_t Machine::In(uint16_t port) { return ports_.In(port); }

void Machine::Out(uint16_t port, uint8_t value) { ports_.Out(port, value); }

void Machine::OutWord(uint16_t port, uint16_t value) {
  // Low byte first, so one word can select an adapter's index register and then load the data port
  // after it.
  Out(port, value & 0xFF);
  Out(port + 1, value >> 8);
}

std::pair<uint16_t, uint16_t> Machine::InstallHandler(InterruptHandler handler, uint8_t first_byte) {
  const uint16_t offset = static_cast<uint16_t>(handlers_.size() * kHandlerSpacing);
  // Goes straight to memory_, because Poke drops writes at this address as ROM.
  memory_[Linear(kHandlerSegment, offset)] = first_byte;
  handlers_.push_back(std::move(handler));
  return {kHandlerSegment, offset};
}

// The vector table is plain memory at 0000:0000.
void Machine::SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
  // Four bytes a vector, offset before segment, low bytes first: INT 21h lies at 84h.
  uint8_t* vector = &memory_[number * 4];
  vector[0] = static_cast<uint8_t>(offset);
  vector[1] = static_cast<uint8_t>(offset >> 8);
  vector[2] = static_cast<uint8_t>(segment);
  vector[3] = static_cast<uint8_t>(segment >> 8);
}

std::pair<uint16_t, uint16_t> Machine::GetVector(uint8_t number) const {
  const uint8_t* vector = &memory_[number * 4];
  return {static_cast<uint16_t>(vector[2] | vector[3] << 8), static_cast<uint16_t>(vector[0] | vector[1] << 8)};
}

void Machine::Interrupt(uint8_t number, Registers& registers) {
  const auto [segment, offset] = GetVector(number);
  const uint32_t address = Linear(segment, offset);
  const uint32_t first = Linear(kHandlerSegment, 0);
  // Only the exact start of a slot counts: F000:0020 gives index 2, F000:0021 nothing. The
  // comparison is on linear addresses, so F002:0000 reaches index 2 as well.
  if (address < first || (address - first) % kHandlerSpacing != 0) return;
  const size_t index = (address - first) / kHandlerSpacing;
  if (index >= handlers_.size()) return;
  // Called in place: a handler may replace vectors and install handlers,
  // but an installed handler is never replaced or removed, and the others
  // stay where they are when one is added.
  handlers_[index](registers);
}

void Machine::InstallStandardHandlers() {
  // Slots follow the order of the calls below, INT 10h at F000:0000 and INT 15h at F000:0010; only
  // the vector ties a number to its slot.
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
      // Mode and character height are read afresh on each call, so the driver follows changes the
      // program makes.
      mouse_.Interrupt(r, Peek(kBiosDataSegment, bda::kVideoMode), Peek(kBiosDataSegment, bda::kCharHeight));
    });
  }
}

const uint8_t* Machine::DisplayedCells() const {
  if (Monochrome()) return &memory_[0xB0000];
  uint16_t start = PeekWord(kBiosDataSegment, bda::kPageStart);
  // The clamp keeps a full 80x25 page, 4000 bytes, inside the 32 KB window: a start of 32000
  // becomes 28768.
  return &memory_[0xB8000 + std::min<uint32_t>(start, 0x8000 - 4000)];
}

bool Machine::Monochrome() const { return (PeekWord(kBiosDataSegment, bda::kCrtPort) & 0xFF) == 0xB4; }

Machine::Cursor Machine::DisplayedCursor() const {
  Cursor c;
  uint8_t page = Peek(kBiosDataSegment, bda::kActivePage) & 7;
  // One word a page, row in the high byte and column in the low: 0A05h is row 10, column 5.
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

}  // namespace pc
