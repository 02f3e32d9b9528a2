// A text file read a block at a time and split into DOS lines, so that
// reading holds no more than a block and the longest line: CR LF, LF or a
// lone CR ends a line, a ^Z byte ends the text (the bytes from it on are
// kept), and every byte read goes into a hash for the save's change check.
// A UTF-8 byte-order mark at the file's start is no part of its first line:
// marked() tells of it, and the text files write it again.
// Where the bytes come from is the host's: a POSIX descriptor, a Windows
// handle. A reading that is to be gone through twice (judged, then handed
// on) keeps its bytes on the first pass, and the second takes them from
// there, giving them back as it goes: the file is read once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_system.h"
#include "pc/io_status.h"
#include "text/content_hash.h"
#include "text/kept_bytes.h"

namespace posix {

// The line ends and marks a read's bytes hold (block_line_reader.cpp).
struct BlockScan;

class BlockLineReader {
 public:
  BlockLineReader();
  ~BlockLineReader();
  BlockLineReader(const BlockLineReader&) = delete;
  BlockLineReader& operator=(const BlockLineReader&) = delete;

  // Reads up to size bytes into out: how many, 0 at the end of the file,
  // or -1 after a failure, with the reason in a few words.
  using Source = std::function<std::ptrdiff_t(char* out, size_t size, std::string& reason)>;

  // A file of length bytes (as its size said when it was opened) is read
  // from source; false when its first read failed.
  bool Start(uint64_t length, Source source);
  // Forgets the file; the source is let go.
  void Release();
  bool active() const { return static_cast<bool>(source_); }

  // keep: every byte of the file from the next line on is kept, for
  // Replay (between lines; false after a ^Z). !keep: what was kept goes.
  bool Keep(bool keep);
  // The reading starts again where the keeping began, from the bytes kept:
  // what is left of the file is read first (and kept), and each kept byte
  // goes once it is read again. False when nothing was kept or a read
  // failed.
  bool Replay();

  uint64_t Length() const { return length_; }
  // The file begins with a UTF-8 byte-order mark (read off its first line).
  bool marked() const { return marked_; }
  bool AtEnd();
  void ReadLineInto(std::string& line);
  // The next piece of the line being read: the rest of the line, or as much
  // of it as a full block holds. True when more of the line follows.
  bool ReadPieceInto(std::string& piece);
  std::string_view LastLineEnd() const { return last_line_end_; }
  // The whole lines the block holds from here on, with their ends and
  // without a ^Z (the rest of a line the block ends in is read in first);
  // empty where the next line fills a block, ends at a ^Z or at the file's
  // end without a line end. They stay
  // next until SkipLines takes them (whole lines of them, `lines` lines).
  std::string_view PeekLines() { return PeekWholeLines().bytes; }
  // The same lines with where each ends (and how many bytes of them lead
  // as plain text), from the index of the block's line ends.
  pc::WholeLines PeekWholeLines();
  void SkipLines(size_t bytes, size_t lines);
  // The place in the file of the line read next (from 0; the pieces of a
  // line share it), counted from Start or Replay: each line read, and the
  // lines SkipLines says it took.
  uint64_t NextLineNumber() const { return in_line_ ? lines_ - 1 : lines_; }
  std::string EndMarkAndAfter();
  std::string ReadLine() {
    std::string line;
    ReadLineInto(line);
    return line;
  }
  // Reads what is left, into the hash only, and forgets the file: true
  // (with the hash of all its bytes) when it was read whole.
  bool Finish(uint64_t& hash);

  // The reason of a failed read; empty while none failed.
  const std::string& failure() const { return failure_; }
  // Failed (with the reason) when reading stopped at an error.
  pc::IoStatus Status() const { return failure_.empty() ? pc::IoStatus() : pc::IoStatus::Failure(failure_); }

 private:
  // Brings more of the file into the block; false at the end of the file
  // or on a read error.
  bool Fill();
  // The ^Z at the block's start ends the text: the bytes from it on are kept.
  void EndText();
  // ReadPieceInto's piece appended to out.
  bool AppendPiece(std::string& out);
  bool AppendRest(std::string& out);
  // Reads the byte-order mark off the file's start, for the first line.
  void ReadMark();
  // The unread bytes moved to the block's start where fewer than `wanted`
  // bytes of room follow them; a full block of them (a line that long)
  // doubles it where grow.
  void MakeRoom(size_t wanted, bool grow);
  // The next read ahead, begun into the room after the block's bytes.
  void BeginAhead();
  // The bytes a read put after the block's bytes (got of them, or the end
  // of the file, or a failure), with their line ends found.
  bool Took(std::ptrdiff_t got, const std::string& reason, const BlockScan& scan);
  // The index's first line end from start_ on.
  size_t NextEnd();

  Source source_;
  uint64_t length_ = 0;
  std::string block_;
  size_t start_ = 0, filled_ = 0;  // the unread bytes of the block
  bool at_file_end_ = false;
  bool text_ended_ = false;  // a ^Z was met
  bool marked_ = false;
  bool in_line_ = false;  // the last piece had more of its line after it
  uint64_t lines_ = 0;    // lines begun
  // A marked file has a first line, though nothing follows the mark: the
  // mark's line, as it is without the mark.
  bool first_line_owed_ = false;
  std::string end_mark_and_after_;
  std::string_view last_line_end_;
  std::string failure_;
  ContentHash hash_;
  // A big file is read on a thread of its own, a read ahead of the lines
  // handed on, which hashes the bytes and finds their line ends.
  class ReadAhead;
  std::unique_ptr<ReadAhead> ahead_;
  std::unique_ptr<BlockScan> scan_;  // the line ends of a read of this thread's own
  // Where each line end of the block is (WholeLines' form), in the block's
  // order; the next from start_ on is at or about next_end_.
  std::vector<uint32_t> ends_;
  size_t next_end_ = 0;
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  // The first ^Z, and the first byte above ASCII or question mark, in the
  // block from start_ on, or filled_; kUnknown (or passed) where they are to
  // be looked for again.
  size_t mark_at_ = 0;
  size_t not_plain_at_ = 0;
  bool keeping_ = false;         // the bytes read go into kept_
  uint64_t kept_lines_ = 0;      // lines_ where the keeping began
  bool kept_line_owed_ = false;  // and first_line_owed_
  bool replaying_ = false;       // the bytes come from kept_, already hashed
  KeptBytes kept_;
};

// The text files of a system whose files are read through a BlockLineReader:
// what the reading answers is the reader's, whatever the bytes come from.
class BlockReadTextFiles : public pc::TextFiles {
 public:
  uint64_t Length() override { return reader_.Length(); }
  bool HasByteOrderMark() override { return read_marked_; }
  std::string ReadLine() override { return reader_.ReadLine(); }
  void ReadLineInto(std::string& line) override { reader_.ReadLineInto(line); }
  bool ReadPieceInto(std::string& piece) override { return reader_.ReadPieceInto(piece); }
  bool AtEnd() override { return reader_.AtEnd(); }
  std::string EndMarkAndAfter() override { return reader_.EndMarkAndAfter(); }
  std::string_view LastLineEnd() override { return reader_.LastLineEnd(); }
  pc::LineNumber NextLineNumber() override { return reader_.NextLineNumber(); }
  pc::IoStatus ReadStatus() override { return reader_.Status(); }
  bool KeepReading(bool keep) override { return reader_.Keep(keep); }
  bool ReadAgain() override { return reader_.Replay(); }
  std::string_view PeekLines() override { return reader_.PeekLines(); }
  pc::WholeLines PeekWholeLines() override { return reader_.PeekWholeLines(); }
  void SkipLines(size_t bytes, size_t lines) override { reader_.SkipLines(bytes, lines); }

 protected:
  BlockLineReader reader_;
  bool read_marked_ = false;  // the file read began with a byte-order mark
};

}  // namespace posix
