// The host operations the program takes from DOS: text files, the command
// line, free memory, the exit, interrupt vectors and the console bell.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dos/host_calls.h"
#include "pc/pc.h"

namespace dos {

enum class TextFileMode { kRead, kWrite };

class RuntimeServices {
 public:
  explicit RuntimeServices(pc::Pc& machine) : machine_(machine), calls_(machine) {}

  // Text files, one at a time. The failing forms give the reason. A file
  // opened for writing takes `attributes` (DOS's, as its create call takes
  // them) with its new content. Each line read has a number, by which the
  // line written back names it; the lines written go to the host in
  // batches, so that a write's failure may show at a later write or at the
  // close.
  bool TextFileOpen(std::string_view name, TextFileMode mode, std::string* reason = nullptr, uint8_t attributes = 0);
  uint64_t TextFileLength();
  std::string TextFileReadLine();
  // The same into line, whose storage is used again.
  void TextFileReadLineInto(std::string& line);
  // The same appended to out: a long line grows where it is to stay. With
  // apart, a line longer than one batch of the host call goes on in *apart
  // instead (what out took of it moved there, out as it was before): a
  // string of its own, which the caller may keep without a copy, with room
  // for apart_room bytes at once (the rest of the file), so that it grows
  // without a move. True when the line went there.
  bool TextFileAppendLine(std::string& out, std::string* apart = nullptr, uint64_t apart_room = 0) {
    namespace hc = pc::host_call;
    // Most lines are one whole record of the batch at hand: taken inline.
    hc::RecordHeader header;
    if (WholeRecordAhead(header)) {
      out.append(batch_.data() + record_at_ + hc::kRecordHeader, header.length);
      line_number_ = header.number;
      line_end_ = hc::EndOf(header.flags);
      line_holds_breaks_ = (header.flags & hc::kHoldsBreaks) != 0;
      record_at_ += hc::kRecordHeader + header.length;
      --records_left_;
      return false;
    }
    return AppendLineInPieces(out, apart, apart_room);
  }
  // The line the next read gives, where it is whole in the batch at hand,
  // without reading it; false where it is not (none, or one in pieces).
  bool TextFileLineAhead(std::string_view& line) const {
    pc::host_call::RecordHeader header;
    if (!WholeRecordAhead(header)) return false;
    line = batch_.substr(record_at_ + pc::host_call::kRecordHeader, header.length);
    return true;
  }
  bool TextFileAtEnd() { return records_left_ == 0 && TextFileAtEndOfBatch(); }
  // The end of the line last read ("" for a last line without one).
  std::string_view TextFileLineEnd() const { return line_end_; }
  // Whether the line last read holds a line break (a UTF-8 file's no-break
  // space that joins lines): a code that is no line end in its text.
  bool TextFileLineHoldsBreaks() const { return line_holds_breaks_; }
  // The number the host gave the line last read.
  pc::LineNumber TextFileLineNumber() const { return line_number_; }
  // The bytes from the ^Z that ended the text on.
  std::string TextFileEndMarkAndAfter();
  bool TextFileReadFailed(std::string* reason);
  // A line, its end ("" for none) and the number of the line read it comes
  // from (pc::kNewLine: none).
  bool TextFileWriteLine(std::string_view text, std::string_view end = "\r\n", pc::LineNumber origin = pc::kNewLine,
                         std::string* reason = nullptr);
  // The same for a line in parts, one after the other.
  bool TextFileWriteLine(std::span<const std::string_view> parts, std::string_view end, pc::LineNumber origin,
                         std::string* reason = nullptr);
  bool TextFileWriteBytes(std::string_view bytes, std::string* reason = nullptr);
  // Whole lines put straight into the batch, each ending in CR LF, the
  // first from line `first` read and each from the line after the one
  // before: room for them (handing a full batch to the host first where
  // at_least bytes would not fit), which TextFileTakeLines then takes. Less
  // than at_least where so much is not to be had: a line longer than a
  // batch, a new line, or a failure (which the next write reports).
  std::span<char> TextFileLinesRoom(pc::LineNumber first, size_t at_least);
  // Takes the first `bytes` of that room as `lines` whole lines. False, and
  // nothing taken, where they are not that: a line that holds a CR or LF
  // of its own or does not end in CR LF goes on its own instead.
  bool TextFileTakeLines(size_t bytes, size_t lines);
  bool TextFileCloseAll(std::string* reason = nullptr);
  // After a failed close: another program changed the file since it was read.
  bool TextFileChanged();
  // After a failed close: the file was changed all the same.
  bool TextFileLeftChanged();

  // The command tail: leading blanks skipped, a..z upper-cased, ending before
  // the first NUL or CR.
  std::string CommandLine();
  uint32_t FreeMemory();
  uint64_t AvailableMemory();
  [[noreturn]] void ExitProgram(int code);
  // The handler address of an interrupt (INT 21h function 35h).
  std::pair<uint16_t, uint16_t> InterruptVector(uint8_t number);
  void ConsoleBell();
  // Replaces the break handler (INT 23h) by one that returns at once.
  void IgnoreBreak();

 private:
  // Whether the next record of the batch at hand is a whole line in it
  // (none, or a piece of a long one, is not), with its header.
  bool WholeRecordAhead(pc::host_call::RecordHeader& header) const {
    namespace hc = pc::host_call;
    if (records_left_ == 0 || batch_.size() - record_at_ < hc::kRecordHeader) return false;
    header = hc::HeaderAt(batch_.data() + record_at_);
    return (header.flags & hc::kContinues) == 0 && header.length <= batch_.size() - record_at_ - hc::kRecordHeader;
  }
  // Takes the next batch of lines from the host; false when none came.
  bool TakeLines();
  // TextFileAtEnd once the batch at hand is read.
  bool TextFileAtEndOfBatch();
  // TextFileAppendLine for a line that is not one whole record of the
  // batch at hand.
  bool AppendLineInPieces(std::string& out, std::string* apart, uint64_t apart_room);
  // Adds the parts of a line (or of bytes written as they are) to the
  // batch as records, handing each full batch to the host: false (with
  // the reason) once the host failed one.
  bool Batch(std::span<const std::string_view> parts, uint8_t flags, pc::LineNumber origin, std::string* reason);
  // Adds a line to the record of whole lines the batch ends in, where it
  // comes from the line read after the last one's and fits: true when it
  // went there.
  bool JoinRun(std::span<const std::string_view> parts, size_t size, std::string_view end, pc::LineNumber origin);
  // Adds the line to the run of whole lines the batch ends in where it is
  // the next of that run, has that end (CR LF or LF, line_end) and fits:
  // true when it went there.
  bool ExtendRun(std::string_view text, std::string_view end, bool line_end, pc::LineNumber origin);
  // Appends the line to the run the batch ends in (begun, with room for
  // it) and gives the run its new length.
  void AppendToRun(std::span<const std::string_view> parts, std::string_view end, pc::LineNumber origin);
  // Hands the batch to the host.
  bool SendBatch(std::string* reason);

  pc::Pc& machine_;
  HostCalls calls_;
  // The last batch of lines from the line buffer: records not yet read,
  // where the next one starts, and whether the host's text ends after them.
  std::string_view batch_;   // in the machine's memory, or batch_copy_
  std::string batch_copy_;
  uint16_t records_left_ = 0;
  size_t record_at_ = 0;
  bool text_ended_ = false;
  std::string_view line_end_;
  bool line_holds_breaks_ = false;
  pc::LineNumber line_number_ = pc::kNewLine;
  // The records written and not yet handed on (room for a batch), and the
  // failure of a batch handed on (every write after it fails with it,
  // until the close).
  std::unique_ptr<char[]> out_;
  size_t out_used_ = 0;
  bool out_failed_ = false;
  std::string out_failure_;
  // The record of whole lines the batch ends in, and the number the next
  // line must come from to join it.
  static constexpr size_t kNoRun = static_cast<size_t>(-1);
  size_t run_at_ = kNoRun;
  pc::LineNumber run_next_ = pc::kNewLine;
  // The room TextFileLinesRoom gave: where the batch stood then (kNoRun:
  // none given, or written past), whether the lines go on the run, and the
  // number of their first line.
  size_t room_at_ = kNoRun;
  bool room_joins_ = false;
  pc::LineNumber room_first_ = pc::kNewLine;
  std::optional<std::pair<uint16_t, uint16_t>> break_handler_;  // installed once
};

}  // namespace dos
