// The PC that the program runs on, as the hosts build and drive it: the
// program's face of it (pc/pc.h: memory, ports, interrupts) implemented for
// every host, and what a host needs besides: the devices it provides (time,
// sound, files, host services) given at construction, and the parts it
// presents and feeds (the displayed text page and cursor, the keyboard, the
// mouse driver).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "pc/file_system.h"
#include "pc/host_port.h"
#include "pc/keyboard.h"
#include "pc/mouse_driver.h"
#include "pc/pc.h"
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

  // Ports.
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;

  // Software interrupt n through the vector table: a vector that points at no
  // installed handler (an IRET, or 0000:0000) leaves the registers unchanged.
  void Interrupt(uint8_t number, Registers& registers) override;

  // Installs a native handler and returns its address (segment, offset) for
  // the vector table; first_byte is the byte stored at that address.
  std::pair<uint16_t, uint16_t> InstallHandler(InterruptHandler handler, uint8_t first_byte = 0xEA) override;
  void SetVector(uint8_t number, uint16_t segment, uint16_t offset) override;
  std::pair<uint16_t, uint16_t> GetVector(uint8_t number) const override;

  // Parts of the machine.
  Keyboard& keyboard() { return keyboard_; }
  MouseDriver& mouse() { return mouse_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  RetraceClock& retrace() { return retrace_; }
  HostPort& host() { return host_; }
  FileSystem& files() { return files_; }
  TextFiles& text_files() { return text_files_; }
  HostServices& services() { return services_; }
  const MachineConfig& config() const override { return config_; }
  MachineConfig& config() { return config_; }

  // For hosts: the text buffer of page 0 that the display shows (B000h when
  // the CRT port says monochrome, else B800h plus the page start), 80x25
  // cells of character and attribute.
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

  // The program asked for a key and none was waiting.
  void KeyPollEmpty();

 private:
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
  TextFiles& text_files_;
  HostServices& services_;
  MachineConfig config_;
  std::vector<uint8_t> memory_;
  uint64_t video_generation_ = 0;
  uint64_t idle_generation_ = 0;
  Clock::time_point last_screen_change_{};
  Keyboard keyboard_;
  MouseDriver mouse_;
  Vga vga_;
  RetraceClock retrace_;
  Speaker speaker_;
  std::map<uint32_t, InterruptHandler> handlers_;
  uint16_t next_handler_offset_ = 0;
  uint16_t dta_segment_ = 0, dta_offset_ = 0x80;
  uint8_t sequencer_index_ = 0, graphics_index_ = 0;
};

}  // namespace pc
