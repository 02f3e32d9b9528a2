// The host call: one software interrupt through which the program reaches
// what DOS has no call for, or none that carries the value whole: the text
// files (line reading with the line ends kept, the bytes after a ^Z, the
// atomic save with its reason for failing), the command tail however long,
// the memory free, and the whole name and true size of a search record's
// entry. The machine serves it (pc/host_call_handler.h) from the host's
// TextFiles, HostServices and FileSystem.
//
// Conventions, DOS-like:
//   AH       the function
//   ES:DI    the caller's buffer, CX its length in bytes. A call that takes
//            bytes (a name, a line) finds them in its first CX bytes; a call
//            that gives bytes puts them there and returns their count in CX.
//   CF       clear when the call worked. Set on failure, with AX:
//              0001h  unknown function
//              0008h  the buffer is too small: CX = the bytes the answer needs
//              0012h  the host keeps nothing for that search record
//              001Fh  the operation failed: its reason (at most
//                     kLongestReason bytes) at ES:DI as ASCIIZ. A call that
//                     can fail so needs kReasonRoom bytes at ES:DI, whatever
//                     CX says.
//   64-bit values are 8 bytes, least significant first.
//
// Functions (registers not named are kept):
//   00h  open for reading     in: the name (CX bytes)               fails with a reason
//   01h  open for writing     in: the name (CX bytes); AL = the DOS attributes the new
//                                 file takes before it has the name (0: the old file's)
//                             fails with a reason
//                             (the old file stays until 07h has put the new one in place)
//   02h  length               out: 8 bytes, the length of the file open for reading
//   03h  read lines           out: as many whole lines as the buffer holds, each a record
//                                    +0  byte  bits 0-1 the line end (kEnd...), bit 2
//                                              kHoldsBreaks: the bytes hold a line break
//                                              (kLineBreakCode), bit 7 kContinues: a
//                                              piece of a line longer than the buffer, the
//                                              rest in the next record
//                                    +1  qword the line's number, as the text files gave
//                                              it: a line written back names its line by it
//                                    +9  word  n, the length of the bytes
//                                    +11 n bytes of the line, without its end
//                                  CX = bytes used, BX = records,
//                                  AL = 1 when the text has ended after them (no line
//                                  follows), 0 when more may. Needs CX >= 12.
//   04h  read status          CF set (AX 001Fh, the reason) when the reading stopped at
//                             an error rather than at the end
//   05h  end mark and after   the bytes from the ^Z that ended the text on, byte for byte.
//                             in: AL = 0 from their start, 1 on from where the last 05h
//                                 call stopped
//                             out: CX bytes; AL = 1 when more follow
//   06h  write lines          in: CX bytes of records, each written in turn:
//                                    +0  byte  bits 0-1 the end written after the line
//                                              (kEnd...; kEndNone: none), bit 5
//                                              kWholeLines: whole lines, each with its
//                                              end (CR LF, LF, CR) and none holding a CR
//                                              or LF of its own, the first from the line
//                                              numbered as below and each next from the
//                                              next number; bit 6 kRawBytes: bytes
//                                              written as they are (no line, no end),
//                                              bit 7 kContinues: more of the same line
//                                              or bytes follows in the next record,
//                                              which may be the next call's first
//                                    +1  qword the number of the line read (03h) that the
//                                              line comes from, kNewLine for a new one
//                                    +9  word  n
//                                    +11 n bytes of the line, without its end
//                             fails with a reason: the records after the one that failed
//                             are not written
//   07h  close all            closes every file; one open for writing is completed and
//                             put in place. Fails with a reason (the old file unchanged).
//   08h  changed since read   out: AL bit 0 (kChangedByAnother) when the last failed 07h
//                                  failed because another program changed the file since
//                                  it was read; bit 1 (kLeftChanged) when it failed with
//                                  the file changed all the same
//   09h  command tail         as the program was started with it, whole.
//                             in: AL = 0 from its start, 1 on from the last 09h call
//                             out: CX bytes; AL = 1 when more follow
//   0Ah  free memory          out: DX:AX = bytes free for the program's arrays
//   0Bh  available memory     out: 8 bytes, the memory the process can still take
//   0Ch  search record entry  in: the search record at the disk transfer address
//                                 (INT 21h 4Eh / 4Fh filled it)
//                             out: 8 bytes of the entry's true size, then its whole
//                                  name as the file system stores it; CX = 8 + its length
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pc {

// The longest reason a failing text-file operation gives: a message row
// holds it with a lead-in of its own.
inline constexpr size_t kLongestReason = 53;

// Of the range that DOS leaves to user programs (60h-66h).
inline constexpr uint8_t kHostCallVector = 0x61;

// The number the text files give a line they read (TextFiles::
// NextLineNumber), by which a line written back names the line it comes
// from, so that the host writes it on that line's bytes; kNewLine for a
// line that comes from none.
using LineNumber = uint64_t;
inline constexpr LineNumber kNewLine = ~LineNumber{0};

namespace host_call {
inline constexpr uint8_t kOpenRead = 0x00;
inline constexpr uint8_t kOpenWrite = 0x01;
inline constexpr uint8_t kLength = 0x02;
inline constexpr uint8_t kReadLines = 0x03;
inline constexpr uint8_t kReadStatus = 0x04;
inline constexpr uint8_t kEndMarkAndAfter = 0x05;
inline constexpr uint8_t kWriteLines = 0x06;
inline constexpr uint8_t kCloseAll = 0x07;
inline constexpr uint8_t kChangedSinceRead = 0x08;
inline constexpr uint8_t kCommandTail = 0x09;
inline constexpr uint8_t kFreeMemory = 0x0A;
inline constexpr uint8_t kAvailableMemory = 0x0B;
inline constexpr uint8_t kSearchRecordEntry = 0x0C;

inline constexpr uint16_t kFailedWithReason = 0x1F;
inline constexpr uint8_t kChangedByAnother = 0x01, kLeftChanged = 0x02;  // function 08h
inline constexpr size_t kReasonRoom = kLongestReason + 1;

// A line record of functions 03h and 06h.
inline constexpr size_t kRecordHeader = 11;
inline constexpr size_t kRecordNumber = 1, kRecordLength = 9;  // offsets in the header
inline constexpr uint8_t kEndNone = 0, kEndCrLf = 1, kEndLf = 2, kEndCr = 3;
inline constexpr uint8_t kEndMask = 0x03;
inline constexpr uint8_t kHoldsBreaks = 0x04;
inline constexpr uint8_t kWholeLines = 0x20;
inline constexpr uint8_t kRawBytes = 0x40;
inline constexpr uint8_t kContinues = 0x80;

// In the text of a line that 03h gives or 06h takes, this code is a line
// break inside a description: a UTF-8 file's no-break space that joins the
// lines of one (Double Commander's form) reads as it, and it is written as
// one; the file's own characters never read as it.
inline constexpr char kLineBreakCode = '\x0A';

// A line end as a record's flags carry it, and back: "\r\n", "\n", "\r",
// or none.
inline uint8_t EndCode(std::string_view end) {
  if (end == "\r\n") return kEndCrLf;
  if (end == "\n") return kEndLf;
  if (end == "\r") return kEndCr;
  return kEndNone;
}
inline std::string_view EndOf(uint8_t flags) {
  switch (flags & kEndMask) {
    case kEndCrLf: return "\r\n";
    case kEndLf: return "\n";
    case kEndCr: return "\r";
    default: return {};
  }
}

// A record's header, laid out at `out` (kRecordHeader bytes), and read back.
struct RecordHeader {
  uint8_t flags = 0;
  LineNumber number = kNewLine;
  uint16_t length = 0;
};
// The number as its eight bytes, lowest first, one store or load each way.
inline void PutHeader(const RecordHeader& header, char* out) {
  out[0] = static_cast<char>(header.flags);
  uint64_t number = header.number;
  if constexpr (std::endian::native == std::endian::big) number = __builtin_bswap64(number);
  std::memcpy(out + kRecordNumber, &number, 8);
  out[kRecordLength] = static_cast<char>(header.length & 0xFF);
  out[kRecordLength + 1] = static_cast<char>(header.length >> 8);
}
inline RecordHeader HeaderAt(const char* in) {
  RecordHeader header;
  header.flags = static_cast<uint8_t>(in[0]);
  uint64_t number;
  std::memcpy(&number, in + kRecordNumber, 8);
  if constexpr (std::endian::native == std::endian::big) number = __builtin_bswap64(number);
  header.number = number;
  header.length =
      static_cast<uint16_t>(static_cast<uint8_t>(in[kRecordLength]) | static_cast<uint8_t>(in[kRecordLength + 1]) << 8);
  return header;
}

// A 64-bit value as its 8 bytes, and back (fewer bytes: those).
inline std::string Bytes64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
inline uint64_t Value64(std::string_view bytes) {
  uint64_t value = 0;
  for (size_t i = bytes.size() < 8 ? bytes.size() : 8; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}
}  // namespace host_call

}  // namespace pc
