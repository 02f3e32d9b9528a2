// The program's side of the host call (INT 61h, laid down in pc/host_call.h):
// its buffers in conventional memory, the bytes it sends and takes, and a
// failure's reason.
//
// Memory the program uses for it, beside the scratch area at 0900h and the
// text and font memory from A000h on:
//   1000h:0000  60 KB  the lines that function 03h gives
//   2000h:0000  60 KB  what every other function takes and gives
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/host_call.h"
#include "pc/pc.h"

namespace dos {

inline constexpr uint16_t kLineBufferSegment = 0x1000;
inline constexpr uint16_t kCallBufferSegment = 0x2000;
inline constexpr uint16_t kHostBufferBytes = 0xF000;

class HostCalls {
 public:
  explicit HostCalls(pc::Pc& machine) : machine_(machine) {}

  // Calls function with bytes (at most kHostBufferBytes) in the call buffer
  // and AL as given; the registers as the call left them.
  pc::Registers Call(uint8_t function, std::string_view bytes = {}, uint8_t al = 0);
  // Calls function for an answer: the whole call buffer is its room.
  pc::Registers Ask(uint8_t function, uint8_t al = 0);
  // A write (07h, 08h) of any length: pieces of a buffer each.
  pc::Registers Send(uint8_t function, std::string_view bytes);
  // The same for bytes in parts, one after the other: the buffer's pieces
  // are taken across them, never put together whole.
  pc::Registers Send(uint8_t function, std::span<const std::string_view> parts);
  // Of a call that fails with a reason: true when it worked, else false
  // with the reason given where one is asked for.
  bool Worked(const pc::Registers& r, std::string* reason) const;
  // The CX bytes a call put in the call buffer.
  std::string Given(const pc::Registers& r) const;
  // Of them, the out.size() bytes from `from` on, into out.
  void GivenInto(const pc::Registers& r, size_t from, std::span<char> out) const;
  // The 8-byte value a call put in the call buffer; 0 when it failed.
  uint64_t Value(uint8_t function);
  // An answer given in pieces (05h, 0Bh), whole.
  std::string Whole(uint8_t function);
  // Function 03h into the line buffer.
  pc::Registers ReadLines();

 private:
  pc::Registers Raw(uint8_t function, uint8_t al, uint16_t segment, uint16_t length);

  pc::Pc& machine_;
};

}  // namespace dos
