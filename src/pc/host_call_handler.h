// The machine's side of the host call (pc/host_call.h, where its functions
// are laid down): serves each call from the host's services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/file_system.h"
#include "pc/host_call.h"
#include "pc/registers.h"

namespace pc {

class Machine;

// The handler of the host call, over the machine's memory and the host's
// services. It holds what spans calls: the rest of a line that did not fit,
// where a long answer stopped.
class HostCallHandler {
 public:
  HostCallHandler(Machine& machine, FileSystem& files, TextFiles& text_files, HostServices& services)
      : machine_(machine), files_(files), text_files_(text_files), services_(services) {}
  HostCallHandler(const HostCallHandler&) = delete;
  HostCallHandler& operator=(const HostCallHandler&) = delete;

  void Serve(Registers& r);

 private:
  // An answer given in pieces (05h, 0Bh): the bytes and how far they went.
  struct Stream {
    std::string bytes;
    size_t given = 0;
  };

  void ReadLines(Registers& r);
  void GiveStream(Registers& r, Stream& stream, std::string (*fetch)(HostCallHandler&));
  void WriteLines(Registers& r);
  void SearchRecordEntry(Registers& r);
  // Puts bytes at ES:DI when they fit in CX: CX becomes their count.
  void Give(Registers& r, std::string_view bytes, std::string_view more = {});
  // Sets CF and AX; for kFailedWithReason the reason goes to ES:DI.
  void Fail(Registers& r, uint16_t error, const std::string& reason = {});
  std::string Taken(const Registers& r) const;

  Machine& machine_;
  FileSystem& files_;
  TextFiles& text_files_;
  HostServices& services_;
  std::string line_;       // the piece of a line being given
  size_t line_given_ = 0;  // of it, in earlier records
  bool line_pending_ = false;
  bool line_more_ = false;  // more of its line follows it
  bool in_line_ = false;    // a line has begun in earlier records and goes on
  uint8_t line_end_ = host_call::kEndNone;
  LineNumber line_number_ = kNewLine;  // of the line being given
  std::string taken_;                  // records copied out of a buffer that wraps its segment
  Stream end_mark_, command_tail_;
};

}  // namespace pc
