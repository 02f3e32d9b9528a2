/*
 * Requests and answers pass through one interrupt, their bytes in fixed buffers of the machine's
 * memory and their lengths and results in registers. Call, Ask and Send share one buffer, so an
 * answer or a failure's reason has to be copied out before the next of these calls writes over it.
 * A set carry flag means failure, and the readers here then take no bytes.
 */
#include "dos/host_calls.h"

#include <algorithm>

namespace dos {

pc::Registers HostCalls::Raw(uint8_t function, uint8_t al, uint16_t segment, uint16_t length) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.es = segment;
  r.di = 0;
  r.cx = length;
  machine_.Interrupt(pc::kHostCallVector, r);
  return r;
}

pc::Registers HostCalls::Call(uint8_t function, std::string_view bytes, uint8_t al) {
  // Bytes past the buffer's 61440 are dropped, which also keeps the count within 16 bits; longer
  // data has to go through Send.
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(bytes.size(), kHostBufferBytes));
  machine_.WriteMemory(kCallBufferSegment, 0, bytes.data(), count);
  return Raw(function, al, kCallBufferSegment, count);
}

pc::Registers HostCalls::Ask(uint8_t function, uint8_t al) {
  return Raw(function, al, kCallBufferSegment, kHostBufferBytes);
}

pc::Registers HostCalls::Send(uint8_t function, std::string_view bytes) {
  // An empty line still makes one call: its end is written.
  for (; bytes.size() > kHostBufferBytes; bytes.remove_prefix(kHostBufferBytes)) {
    // AL 1 tells the host that more follows: 130000 bytes go as 61440, 61440 and, with AL 0, 7120.
    Call(function, bytes.substr(0, kHostBufferBytes), 1);
  }
  return Call(function, bytes, 0);
}

pc::Registers HostCalls::Send(uint8_t function, std::span<const std::string_view> parts) {
  size_t left = 0;
  for (std::string_view part : parts) left += part.size();
  std::string piece;
  piece.reserve(std::min<size_t>(left, kHostBufferBytes));
  size_t part = 0, at = 0;
  for (;;) {
    const size_t size = std::min<size_t>(left, kHostBufferBytes);
    piece.clear();
    while (piece.size() < size) {
      // Parts of 40000 and 30000 bytes fill the first piece with 40000 + 21440; part and at then
      // keep the place for the remaining 8560.
      const std::string_view rest = parts[part].substr(at, size - piece.size());
      piece.append(rest);
      at += rest.size();
      if (at == parts[part].size()) {
        ++part;
        at = 0;
      }
    }
    left -= size;
    if (left == 0) return Call(function, piece, 0);  // an empty line still makes one call
    Call(function, piece, 1);
  }
}

bool HostCalls::Worked(const pc::Registers& r, std::string* reason) const {
  if (!r.carry) return true;
  if (reason && r.ax != pc::host_call::kFailedWithReason) {
    reason->clear();
  } else if (reason) {
    char text[pc::host_call::kReasonRoom];
    machine_.ReadMemory(kCallBufferSegment, 0, text, sizeof text);
    *reason = std::string(text, std::find(text, text + pc::kLongestReason, '\0'));
  }
  return false;
}

std::string HostCalls::Given(const pc::Registers& r) const {
  std::string bytes(r.carry ? 0 : r.cx, '\0');
  machine_.ReadMemory(kCallBufferSegment, 0, bytes.data(), bytes.size());
  return bytes;
}

void HostCalls::GivenInto(const pc::Registers& r, size_t from, std::span<char> out) const {
  const size_t given = r.carry ? 0 : r.cx;
  // With 10 bytes given, from 8 and room for 4, two are copied and the rest of out stays as it
  // was.
  const size_t count = from < given ? std::min(out.size(), given - from) : 0;
  machine_.ReadMemory(kCallBufferSegment, static_cast<uint16_t>(from), out.data(), count);
}

uint64_t HostCalls::Value(uint8_t function) { return pc::host_call::Value64(Given(Ask(function))); }

std::string HostCalls::Whole(uint8_t function) {
  std::string whole;
  for (uint8_t more = 0;;) {
    const pc::Registers r = Ask(function, more);
    // A failure midway ends the loop with the pieces gathered so far.
    if (r.carry) break;
    whole += Given(r);
    more = 1;
    if (r.al() == 0) break;
  }
  return whole;
}

// A buffer of its own lets a batch of lines be read in place while other calls are made.
pc::Registers HostCalls::ReadLines() { return Raw(pc::host_call::kReadLines, 0, kLineBufferSegment, kHostBufferBytes); }

}  // namespace dos
