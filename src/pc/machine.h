// The PC as the program sees it: memory (interrupt vectors, BIOS data area,
// text buffers, the font plane behind A000h), the ports it touches, and the
// software interrupts it calls. Memory-like parts live here for every host;
// a host only presents the memory, pushes key and mouse events in and serves
// the file system.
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
#include "pc/registers.h"
#include "pc/retrace_clock.h"
#include "pc/speaker.h"
#include "pc/vga.h"

namespace pc {

struct FourDosVersion {
  uint8_t major = 8;
  uint8_t minor = 0;
};

// What the machine is fitted with. Hosts fill it before the program runs.
struct MachineConfig {
  bool vga_bios = false;                       // answers INT 10h AX=1A00h
  bool monochrome = false;                     // CRT port 3B4h, text at B000h
  bool mouse_driver = false;                   // INT 33h vector set
  std::optional<FourDosVersion> four_dos;      // INT 2Fh AX=D44Dh answer
  uint8_t char_height = 16;                    // BIOS data 85h
  uint8_t dos_major = 5, dos_minor = 0;        // INT 21h function 30h
  uint8_t cut_mark = 0xAF;                     // the display code page's mark for a cut name (»)
  // Hidden files read as any other: the description file need not be
  // unhidden while the program runs.
  bool reads_hidden_files = false;
  // Settings
  bool keep_layout = false;                    // a save keeps the description file's order, line ends and quotes
  bool driver_pointer = false;                 // the window: the driver's text pointer, not the arrow
  int window_scale = 0;                        // the window: pixels per VGA dot, 0 the largest that fits
  int description_max = 0;                     // longest description a user may type; 0: by the file
  int codepage = 0;                            // of a file that is not UTF-8; 65001: UTF-8; 0: not set
};

// A native interrupt handler installed at an address of the vector table.
using InterruptHandler = std::function<void(Registers&)>;

class Machine {
 public:
  Machine(HostPort& host, FileSystem& files, TextFiles& text_files, HostServices& services,
          const MachineConfig& config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Memory, by segment and offset. A000h reaches the font plane while the
  // sequencer and graphics controller map it there.
  uint8_t Peek(uint16_t segment, uint16_t offset) const;
  void Poke(uint16_t segment, uint16_t offset, uint8_t value);
  uint16_t PeekWord(uint16_t segment, uint16_t offset) const;
  void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

  // Ports.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  void OutWord(uint16_t port, uint16_t value);  // index low byte, value high byte

  // Software interrupt n through the vector table: a vector that points at no
  // installed handler (an IRET, or 0000:0000) leaves the registers unchanged.
  void Interrupt(uint8_t number, Registers& registers);

  // Installs a native handler and returns its address (segment, offset) for
  // the vector table; first_byte is the byte stored at that address.
  std::pair<uint16_t, uint16_t> InstallHandler(InterruptHandler handler, uint8_t first_byte = 0xEA);
  void SetVector(uint8_t number, uint16_t segment, uint16_t offset);
  std::pair<uint16_t, uint16_t> GetVector(uint8_t number) const;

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
  const MachineConfig& config() const { return config_; }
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
