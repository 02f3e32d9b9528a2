// The PC that the program runs on, as the hosts build and drive it: the
// program's face of it (pc/pc.h: memory, ports, interrupts) implemented for
// every host, and what a host needs besides: the devices it provides (time,
// sound, files, host services) given at construction, and the parts it
// presents and feeds (the displayed text page and cursor, the keyboard, the
// mouse driver).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pc/file_system.h"
#include "pc/host_call_handler.h"
#include "pc/host_port.h"
#include "pc/keyboard.h"
#include "pc/mouse_driver.h"
#include "pc/pc.h"
#include "pc/port_map.h"
#include "pc/registers.h"
#include "pc/retrace_clock.h"
#include "pc/speaker.h"
#include "pc/vga.h"

namespace pc {

class Machine final : public Pc {
 public:
  Machine(HostPort& host, FileSystem& files, TextFiles& text_files, HostServices& services,
          const MachineConfig& config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Memory, by segment and offset. A000h reaches the font plane while the
  // sequencer and graphics controller map it there.
  uint8_t Peek(uint16_t segment, uint16_t offset) const override;
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) override;
  uint16_t PeekWord(uint16_t segment, uint16_t offset) const override;
  void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) override;
  void ReadMemory(uint16_t segment, uint16_t offset, char* out, size_t count) const override;
  void WriteMemory(uint16_t segment, uint16_t offset, const char* bytes, size_t count) override;
  const char* MemoryInPlace(uint16_t segment, uint16_t offset, size_t count) const override {
    return reinterpret_cast<const char*>(PlainMemory(segment, offset, count));
  }

  // Ports.
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;

  // Software interrupt n through the vector table: a vector that points at no
  // installed handler (an IRET, or 0000:0000) leaves the registers unchanged.
  void Interrupt(uint8_t number, Registers& registers) override;

  // Installs a native handler and returns its address (segment, offset) for
  // the vector table; first_byte is the byte stored at that address.
  std::pair<uint16_t, uint16_t> InstallHandler(InterruptHandler handler, uint8_t first_byte = kFarJumpOpcode) override;
  void SetVector(uint8_t number, uint16_t segment, uint16_t offset) override;
  std::pair<uint16_t, uint16_t> GetVector(uint8_t number) const override;

  // What the machine is fitted with (hosts fill it in before the run).
  const MachineConfig& config() const override { return config_; }
  MachineConfig& config() { return config_; }

  // --- The hosts' face --------------------------------------------------------
  // What a host does to the machine (keys, the pointer, the adapter's font
  // at power-on) and reads of it (what a display shows). The machine's parts
  // are reachable from outside only through these and read-only.

  // The keyboard. A key pressed: scan code in the high byte, character code
  // in the low byte (0 for an extended key); its toggles change as the
  // BIOS changes them (Insert flips bit 7 of the shift flags) and its code
  // goes into the BIOS buffer. False, and nothing changed, when the buffer
  // is full.
  bool PressKey(uint16_t code) { return keyboard_.Press(code); }
  bool KeyBufferFull() const { return keyboard_.Full(); }
  // The shift-flag byte of the BIOS data area.
  uint8_t ShiftFlags() const { return keyboard_.ShiftFlags(); }
  void SetShiftFlags(uint8_t flags) { keyboard_.SetShiftFlags(flags); }
  const Keyboard& keyboard() const { return keyboard_; }

  // The mouse: where the host's pointer stands, in screen pixels (8 a cell
  // across, the character height a cell down), and its buttons (bit 0 left,
  // bit 1 right). mouse() is the driver's state: position, visibility,
  // mode and its text pointer's masks.
  void MovePointer(int screen_x, int screen_y) {
    mouse_.MoveTo(screen_x, screen_y);
    ++pointer_news_;
  }
  void SetPointerButtons(uint16_t buttons) {
    mouse_.SetButtons(buttons);
    ++pointer_news_;
  }
  const MouseDriver& mouse() const { return mouse_; }

  // The adapter: plane 2, the character generator's font (glyph c at
  // c * 32), its change counter, and the registers that map it.
  // LoadFont puts the font the adapter holds from power-on (a ROM font)
  // at the start of the plane.
  void LoadFont(std::span<const uint8_t> glyphs) { vga_.LoadFont(glyphs); }
  const std::array<uint8_t, Vga::kPlaneSize>& font_plane() const { return vga_.font_plane(); }
  uint64_t font_generation() const { return vga_.font_generation(); }
  const Vga& vga() const { return vga_; }

  // The text buffer of page 0 that the display shows (B000h when the CRT
  // port says monochrome, else B800h plus the page start), 80x25 cells of
  // character and attribute.
  const uint8_t* DisplayedCells() const;
  bool Monochrome() const;
  // Bumped by every write to text memory.
  uint64_t video_generation() const { return video_generation_; }
  // Cursor of the displayed page: 0-based row and column, visible, and the
  // scan lines of its shape.
  struct Cursor {
    int row = 0, column = 0;
    bool visible = true;
    int first_line = 6, last_line = 7;
    bool operator==(const Cursor&) const = default;
  };
  Cursor DisplayedCursor() const;

  // The retrace clock's count of retrace starts (tests count the waits).
  const RetraceClock& retrace() const { return retrace_; }

 private:
  // The host call's handler works on the machine's memory in place.
  friend class HostCallHandler;
  // count bytes from segment:offset on in place, when they are ordinary
  // memory in one piece (below the video memory, the offset not wrapping);
  // nullptr otherwise.
  uint8_t* PlainMemory(uint16_t segment, uint16_t offset, size_t count);
  const uint8_t* PlainMemory(uint16_t segment, uint16_t offset, size_t count) const;
  // Where INT 21h 1Ah last set the disk transfer address.
  std::pair<uint16_t, uint16_t> DiskTransferAddress() const { return {dta_segment_, dta_offset_}; }

  // The program asked for a key and none was waiting.
  void KeyPollEmpty();
  void ResetBiosData();
  void InstallStandardHandlers();
  void VideoBios(Registers& r);
  void KeyboardBios(Registers& r);
  void SystemServices(Registers& r);  // INT 15h
  void Multiplex(Registers& r);       // INT 2Fh
  void Dos(Registers& r);             // INT 21h
  void DosCall(DosResult result, Registers& r);
  std::string ReadAsciiz(uint16_t segment, uint16_t offset, size_t max) const;
  void ScrollWindow(const Registers& r, bool up);

  HostPort& host_;
  FileSystem& files_;
  MachineConfig config_;
  std::vector<uint8_t> memory_;
  uint64_t video_generation_ = 0;
  // What happened last by the key poll's reckoning: a change of the screen,
  // a retrace waited for, a system wait (INT 15h function 86h), news of the
  // pointer (which the program reads between its key polls).
  uint64_t timed_waits_ = 0;
  uint64_t pointer_news_ = 0;
  uint64_t idle_activity_ = 0;
  Clock::time_point last_activity_{};
  Keyboard keyboard_;
  MouseDriver mouse_;
  Vga vga_;
  RetraceClock retrace_;
  Speaker speaker_;
  // Every port, registered by its device.
  PortMap ports_;
  HostCallHandler host_call_;
  // The installed handlers, one every 16 bytes of the handler segment from
  // its start, in the order installed; one is never removed or moved.
  std::deque<InterruptHandler> handlers_;
  uint16_t dta_segment_ = 0, dta_offset_ = 0x80;
};

}  // namespace pc
