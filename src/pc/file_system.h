// The DOS file services and the host services as a host provides them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos_codes.h"
#include "pc/host_call.h"
#include "pc/io_status.h"

namespace pc {

// Outcome of a host file operation: a DOS error code, and for a device
// error the critical-error code (0..12) that DOS hands to INT 24h.
struct DosResult {
  uint16_t error = dos_error::kNone;
  int critical = -1;
  bool ok() const { return error == dos_error::kNone && critical < 0; }
};

// The 43 bytes of DOS find data, unpacked. state is the 21 bytes that the
// host owns; it identifies the search and the entry last found.
struct FindData {
  std::array<uint8_t, find_record::kStateSize> state{};
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;                                // saturates at FFFFFFFFh
  std::array<char, find_record::kNameSize> name{};  // 8.3 field, NUL-terminated (cut when longer)
};

// The whole name and the true size of the entry a search record holds;
// a DOS record has room for neither.
struct FindDetails {
  std::string name;
  uint64_t size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual DosResult FindFirst(std::string_view pattern, uint8_t attribute_mask, FindData& out) = 0;
  // in.state identifies the search; out receives the next entry.
  virtual DosResult FindNext(const std::array<uint8_t, find_record::kStateSize>& state, FindData& out) = 0;
  virtual bool FindDetailsOf(const std::array<uint8_t, find_record::kStateSize>& state, FindDetails& out) = 0;

  // access: the DOS access byte (00h compatibility, 40h deny-none read).
  virtual DosResult Open(std::string_view name, uint8_t access, uint16_t& handle) = 0;
  virtual DosResult Close(uint16_t handle) = 0;
  virtual DosResult Delete(std::string_view name) = 0;
  virtual DosResult GetAttributes(std::string_view name, uint16_t& attributes) = 0;
  virtual DosResult SetAttributes(std::string_view name, uint16_t attributes) = 0;

  virtual uint8_t CurrentDrive() = 0;  // 0 = A
  // drive: 0 the current one, 1 = A. path: without drive and leading
  // backslash, at most 63 bytes.
  virtual DosResult CurrentDirectory(uint8_t drive, std::string& path) = 0;
};

// Whole lines as TextFiles::PeekWholeLines gives them: the bytes, and, where
// the text files index them as they read, where each line ends: for each, the
// offset of its end's first byte, shifted left by two, or'ed with the end's
// code (host_call::kEndCrLf, kEndLf or kEndCr). The offsets count from
// `origin` bytes before the bytes' start; every line of the bytes has one.
struct WholeLines {
  std::string_view bytes;
  const uint32_t* ends = nullptr;  // null: no index, the lines are found in the bytes
  size_t count = 0;
  size_t origin = 0;
  // The bytes of the leading lines that hold nothing above ASCII and no
  // question mark, where the text files know it; else kUnknownPlain.
  static constexpr size_t kUnknownPlain = static_cast<size_t>(-1);
  size_t plain = kUnknownPlain;

  static size_t EndAt(uint32_t end) { return end >> 2; }
  static uint8_t EndCodeOf(uint32_t end) { return static_cast<uint8_t>(end & host_call::kEndMask); }
  // Where the line after the one that ends so starts.
  static size_t After(uint32_t end) { return EndAt(end) + (EndCodeOf(end) == host_call::kEndCrLf ? 2 : 1); }
};

// A text file as the program reads or writes it: one file at a time. An
// operation that can fail says so with its reason (pc/io_status.h).
class TextFiles {
 public:
  virtual ~TextFiles() = default;

  // Opens for line reading; fails when it cannot be read.
  virtual IoStatus OpenRead(std::string_view name) = 0;
  virtual uint64_t Length() = 0;
  // The file being read begins with a UTF-8 byte-order mark. The mark is
  // the text files' own: no line holds it, and a file written under the
  // name it was read by begins with it again.
  virtual bool HasByteOrderMark() { return false; }
  // The next line without its end (CR LF, LF or CR); a ^Z byte ends the file.
  virtual std::string ReadLine() = 0;
  // The same into line, whose storage is used again: a pass over every
  // line of a big file costs no allocation per line.
  virtual void ReadLineInto(std::string& line) { line = ReadLine(); }
  // The next piece of the line being read into piece: a long line may come
  // in several, so that it is never held whole here. True when more of the
  // same line follows; after its last piece LastLineEnd gives its end.
  virtual bool ReadPieceInto(std::string& piece) {
    ReadLineInto(piece);
    return false;
  }
  virtual bool AtEnd() = 0;
  // The end of the line ReadLine gave last: "\r\n", "\n", "\r", or "" for
  // a last line that has none.
  virtual std::string_view LastLineEnd() = 0;
  // The number of the line read next (by ReadLine, ReadPieceInto, whose
  // pieces of a line share it, or as the first of PeekLines): one more than
  // the line's before it in the same reading. A line written back names by
  // it the line it comes from.
  virtual LineNumber NextLineNumber() = 0;
  // The bytes from the ^Z that ended the text on; "" when none did.
  virtual std::string EndMarkAndAfter() = 0;
  // Failed (with the reason) when reading stopped at an error, not at the end.
  virtual IoStatus ReadStatus() = 0;
  // A reading to be gone through twice (judged, then handed on) without
  // reading the file twice. keep, between lines: the bytes from the next
  // line on are kept as they are read (false: they cannot be); !keep: what
  // was kept goes.
  virtual bool KeepReading(bool keep) {
    (void)keep;
    return false;
  }
  // The lines again from where the keeping began, from the bytes kept;
  // false when none were (the file is then to be opened again).
  virtual bool ReadAgain() { return false; }
  // The next lines as a block, where they can come so: whole lines, each
  // with its end ("\r\n", "\n" or "\r"), no ^Z among them, each its own
  // text; they stay next until SkipLines takes them. Empty where the next
  // line is to be read by ReadLine or in pieces.
  virtual std::string_view PeekLines() { return {}; }
  // The same lines with where each ends, where the text files worked that
  // out as they read (see WholeLines); else just the bytes.
  virtual WholeLines PeekWholeLines() { return {PeekLines()}; }
  // Takes bytes of what PeekLines gave, whole lines, `lines` of them (the
  // lines after them are numbered on from there); LastLineEnd is then the
  // last one's end.
  virtual void SkipLines(size_t bytes, size_t lines) {
    (void)bytes;
    (void)lines;
  }

  // Opens for writing. The old file, if any, stays as it was until
  // CloseAll has put the complete new one in its place. A file that was
  // read under the same name is replaced only while it is still what that
  // reading found (or, when nothing was there then, while nothing is); a
  // file that vanished meanwhile is written anew. It begins with the
  // byte-order mark the file read under that name began with.
  virtual IoStatus OpenWrite(std::string_view name) = 0;
  // The DOS attributes (hidden, system, ...) that the file being written
  // takes with its content, before it has its name, as DOS's create takes
  // them; 0, the default, keeps the old file's.
  virtual void SetNewFileAttributes(uint16_t attributes) { (void)attributes; }
  // Appends text and its end ("\r\n", "\n", "\r" or none). origin: the
  // number of the line of the last reading of the file that the line comes
  // from (kNewLine: none), whose bytes a layer that maps text to bytes
  // writes it on. Fails once a write has failed.
  virtual IoStatus WriteLine(std::string_view text, std::string_view end, LineNumber origin) = 0;
  // The same for a line in pieces: each piece of its text in turn, more
  // until its last, after which its end goes. The default gathers the
  // pieces and writes the line whole; a file that writes each piece as it
  // comes holds no long line whole.
  virtual IoStatus WriteLinePiece(std::string_view piece, bool more, std::string_view end, LineNumber origin) {
    if (!more && gathered_.empty()) return WriteLine(piece, end, origin);
    gathered_.append(piece);
    if (more) return {};
    IoStatus written = WriteLine(gathered_, end, origin);
    std::string().swap(gathered_);
    return written;
  }
  // Appends whole lines, each with its end ("\r\n", "\n" or "\r"), none
  // holding a CR or LF of its own: the first from the line numbered first
  // of the last reading, each next from the next number. The default
  // writes each line in turn.
  virtual IoStatus WriteWholeLines(std::string_view lines, LineNumber first);
  // Appends bytes as they are.
  virtual IoStatus WriteBytes(std::string_view bytes) = 0;
  // Closes every open file; a file open for writing is completed and put
  // in place. Fails when that failed: the old file is then unchanged.
  virtual IoStatus CloseAll() = 0;
  // After a CloseAll that failed: true when it failed because another
  // program changed the file since it was read.
  virtual bool ChangedSinceRead() const = 0;
  // After a CloseAll that failed: true when the file was changed all the
  // same (part of the new content is in it and the old one could not be put
  // back yet), so that the program never says it was not saved.
  virtual bool LeftChanged() const { return false; }

 protected:
  std::string gathered_;  // the pieces of a line so far, for the default WriteLinePiece
};

class HostServices {
 public:
  virtual ~HostServices() = default;
  // The command tail as the program was started with it.
  virtual std::string CommandTail() = 0;
  // Bytes free for the program's arrays.
  virtual uint32_t FreeMemory() = 0;
  // Bytes of memory the process can still take, unbounded by 32 bits.
  virtual uint64_t AvailableMemory() = 0;
};

}  // namespace pc
