// The terminal's input on arbitrary bytes: decoding ends, consumes what it
// reads, and gives only BIOS key codes of the PC's forms and mouse reports
// on the screen's cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  terminal::ReadInput more = [&](int) -> std::optional<terminal::TerminalInput> {
    if (pos >= size) return std::nullopt;
    return terminal::TerminalInput{false, data[pos++]};
  };
  terminal::KeyDecoder decoder;
  std::optional<terminal::TerminalInput> carried;
  std::vector<uint16_t> codes;
  std::vector<terminal::MouseReport> mouse;
  while (carried || pos < size) {
    const size_t before = pos;
    terminal::TerminalInput input = carried ? *carried : terminal::TerminalInput{false, data[pos++]};
    const bool was_carried = carried.has_value();
    carried = decoder.Decode(input, more, codes, &mouse);
    if (!was_carried && pos == before) std::abort();        // nothing consumed
    if (carried && carried->function_key) carried.reset();  // a host event: the host takes it
  }
  for (uint16_t code : codes) {
    const uint8_t character = code & 0xFF, scan = code >> 8;
    // A character key (any scan code), or an extended key (character 0).
    if (character == 0 && scan == 0) std::abort();
  }
  for (const terminal::MouseReport& r : mouse) {
    if (r.column < 0 || r.row < 0 || (r.pressed | r.released | r.clicked) > 3 || r.held > 3) std::abort();
  }
  return 0;
}
