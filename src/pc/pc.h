// The PC as the program sees it, and all of it that the program sees: the
// memory (interrupt vectors, BIOS data area, text buffers, the font plane
// behind A000h), the I/O ports, the software interrupts, and what the
// machine was fitted with. Everything else a program needs from its host
// (files, the speaker, the time, the command line) it reaches through
// these, as a DOS program does: the BIOS and DOS interrupts, the ports, and
// the host's own extension interrupt. The machine that implements this face
// also has one for the hosts (pc/machine.h), which the program never sees.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "pc/interrupts.h"
#include "pc/machine_config.h"
#include "pc/registers.h"

namespace pc {

// A native interrupt handler installed at an address of the vector table.
using InterruptHandler = std::function<void(Registers&)>;

class Pc {
 public:
  virtual ~Pc() = default;

  // Memory, by segment and offset. A000h reaches the font plane while the
  // sequencer and graphics controller map it there.
  virtual uint8_t Peek(uint16_t segment, uint16_t offset) const = 0;
  virtual void Poke(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  virtual uint16_t PeekWord(uint16_t segment, uint16_t offset) const = 0;
  virtual void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) = 0;
  // count bytes from segment:offset on, the offset wrapping within the
  // segment as Peek's and Poke's does; ordinary memory in one copy.
  virtual void ReadMemory(uint16_t segment, uint16_t offset, char* out, size_t count) const = 0;
  virtual void WriteMemory(uint16_t segment, uint16_t offset, const char* bytes, size_t count) = 0;
  // The same count bytes read in place, where they are ordinary memory in
  // one piece: valid until that memory is next written. nullptr where they
  // are not (read them with ReadMemory then).
  virtual const char* MemoryInPlace(uint16_t segment, uint16_t offset, size_t count) const {
    (void)segment, (void)offset, (void)count;
    return nullptr;
  }

  // Ports. OutWord writes an index register pair: index in the low byte,
  // value in the high byte.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  virtual void OutWord(uint16_t port, uint16_t value) = 0;

  // Software interrupt n through the vector table: a vector that points at no
  // installed handler (an IRET, or 0000:0000) leaves the registers unchanged.
  virtual void Interrupt(uint8_t number, Registers& registers) = 0;

  // Installs a native handler and returns its address (segment, offset) for
  // the vector table; first_byte is the byte stored at that address.
  virtual std::pair<uint16_t, uint16_t> InstallHandler(InterruptHandler handler, uint8_t first_byte = kFarJumpOpcode) = 0;
  virtual void SetVector(uint8_t number, uint16_t segment, uint16_t offset) = 0;
  virtual std::pair<uint16_t, uint16_t> GetVector(uint8_t number) const = 0;

  // What the machine is fitted with and the run's settings.
  virtual const MachineConfig& config() const = 0;
};

// Thrown by the machine when the program ends (INT 21h function 4Ch); the
// host's main catches it, restores what it changed and exits with the code.
struct ProgramExit {
  int code;
};

// Thrown by a host's wait when the program is told from outside to end at
// once (a termination signal, a terminal that hung up). The program puts back
// what it changed on disk, without saving, and lets it pass on to the host's
// main.
struct HostStop {
  int signal;
};

// Thrown by a host's wait when the user leaves from a screen of the host's
// own (the notice that the terminal is too small): the program ends as Alt-X
// ends it, nothing saved and the file hidden again, with exit code 0.
struct HostQuit {};

}  // namespace pc
