// The program's text files in the run's display code page. Each file read
// is judged on its own (a UTF-8 byte-order mark, or bytes above 127 that
// are all valid UTF-8, make it UTF-8; else the chosen code page) and its
// lines are mapped to the display page. Each line's name is matched to the
// directory's names by its bytes, and where they differ, in each encoding
// Quill knows (the file's, the chosen page, UTF-8, the other code pages):
// the line is then read in the encoding its name matched in, and shows the
// entry's own display form, so that a whole-file verdict never costs a line
// of a file that exists, and lines of names that show alike stay apart.
// Each line read has a number; a line written names the line read it comes
// from by it, and is written in the encoding of the file last read with
// nothing lost in the mapping: the parts of it that match that line (its
// whole text, or every part the edits left alone) are written as the bytes
// that were read, so an unedited line comes back byte for byte, characters
// that the display page cannot show included. A UTF-16 file (with its
// byte-order mark) is read whole and its lines go on as a UTF-8 file's;
// they are written back in UTF-16, line ends and mark included.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/posix/directory_names.h"
#include "host/posix/dos_name_lookup.h"
#include "pc/file_system.h"
#include "text/text_encoding.h"
#include "text/utf16_text.h"

namespace posix {

class EncodedFileSystem;

// Judges a file's encoding line by line.
class CodingDetector {
 public:
  void Add(std::string_view line);  // a byte-order mark already taken off
  // plain is the encoding of a file that holds nothing above 127, chosen
  // the page of one that is not UTF-8.
  pc::TextCoding Result(bool bom, pc::TextCoding chosen, pc::TextCoding plain) const;

 private:
  bool high_ = false, invalid_ = false;
};

// What a pass over a file's lines found: its encoding, and what the pass
// that hands the lines on needs to know of them beforehand.
struct FileJudgment {
  std::string name;       // the file, as it was opened
  bool unopened = false;  // it could not be opened: failure says why
  std::string failure;
  bool bom = false;
  CodingDetector detector;
  Utf16Order wide = Utf16Order::kNone;
  Utf16Text wide_text;  // a UTF-16 file's lines, in UTF-8, held whole
  // The lines that came in more than one piece, in order: whether each is
  // ASCII without a question mark (such a line is handed on in its pieces,
  // never held whole).
  struct LongLine {
    bool plain;
  };
  std::vector<LongLine> long_lines;
  // With the lines above ASCII asked for: their text, each ended by a LF.
  std::string high_text;
  pc::TextCoding Coding(pc::TextCoding chosen, pc::TextCoding plain) const {
    return wide != Utf16Order::kNone ? pc::TextCoding{} : detector.Result(bom, chosen, plain);
  }
};

// Judges the lines of the file open in files, read to their end; with_high:
// the text of the lines above ASCII is gathered too (the characters a run's
// display page must show). A file whose bytes are kept (KeepReading) can
// then be read again without a second reading of it.
// from_start: the file's first line is among them (a UTF-16 file is told by
// it); a UTF-8 mark is the file's, and counts either way.
FileJudgment JudgeLines(pc::TextFiles& files, bool with_high, bool from_start = true);

class EncodedTextFiles : public pc::TextFiles {
 public:
  EncodedTextFiles(pc::TextFiles& files, pc::TextEncoding& encoding, pc::TextCoding chosen, pc::TextCoding plain)
      : files_(files), encoding_(encoding), chosen_(chosen), plain_(plain) {}

  pc::IoStatus OpenRead(std::string_view name) override;
  uint64_t Length() override { return files_.Length(); }
  std::string ReadLine() override;
  void ReadLineInto(std::string& line) override;
  // A long line of ASCII (no question mark, its name shown as it is) comes
  // in the pieces of the file below, as it is; any other line comes whole.
  bool ReadPieceInto(std::string& piece) override;
  bool AtEnd() override;
  // The lines of ASCII without a question mark that come next, as the file
  // below gives them: each is its own text in every encoding.
  std::string_view PeekLines() override { return PeekWholeLines().bytes; }
  pc::WholeLines PeekWholeLines() override;
  void SkipLines(size_t bytes, size_t lines) override;
  std::string_view LastLineEnd() override;
  // Numbered on from the readings before, so that a number names a line of
  // one reading only: a line written by a number of an older reading (a
  // store left from a reading that failed) stands on none of this one's.
  pc::LineNumber NextLineNumber() override;
  std::string EndMarkAndAfter() override;
  pc::IoStatus ReadStatus() override;
  bool HasByteOrderMark() override { return files_.HasByteOrderMark(); }

  pc::IoStatus OpenWrite(std::string_view name) override;
  pc::IoStatus WriteLine(std::string_view text, std::string_view end, pc::LineNumber origin) override;
  // A line that no line read stands behind (its origin holds no bytes of
  // its own) is encoded and written piece by piece, as its text is a piece
  // at a time; any other line is gathered and written whole.
  pc::IoStatus WriteLinePiece(std::string_view piece, bool more, std::string_view end, pc::LineNumber origin) override;
  void SetNewFileAttributes(uint16_t attributes) override { files_.SetNewFileAttributes(attributes); }
  // Lines of ASCII from lines read that hold no bytes of their own go on
  // as they are, as one block; any other, each in turn.
  pc::IoStatus WriteWholeLines(std::string_view lines, pc::LineNumber first) override;
  pc::IoStatus WriteBytes(std::string_view bytes) override;
  pc::IoStatus CloseAll() override;
  bool ChangedSinceRead() const override { return files_.ChangedSinceRead(); }
  bool LeftChanged() const override { return files_.LeftChanged(); }

  // Where a name in the display page came from on disk (UTF-8): a new line
  // for a name that the display page could not show all of is written
  // with the name as it is.
  void set_names_on_disk(std::function<std::string(std::string_view)> on_disk) { on_disk_ = std::move(on_disk); }
  // The file system whose names the lines are matched to: the directory's
  // names as it last read them, each with its display form (aliases and
  // all); and where a display name came from on disk, as above.
  void set_file_system(EncodedFileSystem& files);
  // A file judged before the run (the run's encoding was chosen from it)
  // whose reading files holds open, its bytes kept: the next OpenRead of
  // that name goes on with that reading, so the file is read once.
  void TakeJudged(FileJudgment judged) { judged_ = std::move(judged); }

  // The bytes that a line of display text read from the file stands for,
  // as a save would write it with that origin: a command reads a
  // description out whole in the file's own encoding, characters the
  // display page cannot show included.
  std::string BytesOf(std::string_view text, pc::LineNumber origin);
  // A line that a save is to write as these bytes wherever its display
  // text is written (unless it is written as the line it comes from was
  // read): a command sets a description the display page cannot show all
  // of. It holds until this object goes, across readings.
  void Adopt(std::string bytes, std::string shown);

 private:
  // Appends the bytes a line of display text is written as, on the line
  // read that it comes from.
  void EncodeLine(std::string_view text, pc::LineNumber origin, std::string& out);

  // A line with a question mark in its display text (a placeholder, or
  // one of its own), or read in another encoding or under another name
  // than its bytes give; every other line's text encodes back to its bytes.
  struct ReadLineRecord {
    std::string bytes;      // as in the file, without a byte-order mark
    std::string shown;      // in the display page
    pc::TextCoding coding;  // what the line was read in
    pc::LineNumber number;  // as given
  };
  // The line of this reading held under that number, or null.
  const ReadLineRecord* RecordOf(pc::LineNumber origin);
  // Whether a line of this reading numbered from first on, before first +
  // count, is held.
  bool HeldAmong(pc::LineNumber first, uint64_t count) const;
  // Of lines_, the first held line numbered first or later (lines_.size() for none).
  size_t FirstHeldFrom(pc::LineNumber first) const;
  size_t record_at_ = 0;  // in lines_: the line after the one found last

  // The file is judged whole at the first look at its lines, after the
  // program has seen its length (unless it was judged before the run), and
  // its lines are then handed on from the bytes that pass kept, or read
  // again where they could not be kept: only the lines with a question
  // mark are held beside the file.
  void Load();
  bool SourceAtEnd();
  std::string name_;        // on disk
  bool loading_ = false;    // a file is open and not yet judged
  bool streaming_ = false;  // its lines are being read
  bool reopen_failed_ = false;
  std::string reopen_failure_;
  FileJudgment judged_;  // the file judged before the run, until it is read
  // The lines read so far needed no verdict (ASCII, no question mark): the
  // rest of the file is not judged yet.
  bool pending_ = false;
  // Whether the next line is whole in the block below and needs no verdict.
  bool NextIsPlain();
  // The rest of a pending file judged, from the next line on.
  void Settle();
  std::vector<FileJudgment::LongLine> long_lines_;
  size_t next_long_ = 0;  // of them, the next to come
  // The rest of a long line whose first piece is in line, after it.
  void GatherRest(std::string& line);
  // A line read from the file, in the display page: its name matched to the
  // directory's, its bytes kept where its text would not give them back.
  void Present(std::string& line);
  bool passing_ = false;    // the rest of a long line is being handed on
  size_t lines_given_ = 0;  // lines begun since the reading started

  // A line that no line read stands behind, appended to out.
  void EncodeNew(std::string_view text, std::string& out);
  // The line's text is its bytes: ASCII without a line break, written on
  // no line read that holds bytes of its own, its name (if any) its name on
  // disk as it is.
  bool IsOwnBytes(std::string_view text, pc::LineNumber origin);
  bool ascii_names_as_they_are_ = true;  // for this save: no ASCII form stands for another name
  // The encoding such a line is written in, by its name part.
  pc::TextCoding NewLineCoding(std::string_view head) const;
  // A new line's name part (blanks, the name, its quotes) as written, and
  // the encoding the rest of its line is written in: worked out once per
  // name for a save.
  struct NewHead {
    pc::TextCoding coding;
    std::string bytes;
  };
  const NewHead& NewHeadOf(std::string_view head);
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, NewHead, TextHash, std::equal_to<>> new_heads_;
  bool writing_pieces_ = false;   // the pieces of a new line are being written
  pc::TextCoding pieces_coding_;  // in this encoding
  // Appends display text in `to`, line breaks included.
  void AppendText(std::string_view text, pc::TextCoding to, std::string& out) const;
  // Appends the name part of a line (blanks, the name, its quotes) as a
  // line in `to` writes it: the name on disk that it stands for.
  void AppendName(std::string_view head, pc::TextCoding to, std::string& out) const;
  // Appends text, the edited form of the read line's part after its name
  // (from byte byte_begin on, shown as old).
  void AppendEdited(const ReadLineRecord& origin, size_t byte_begin, std::string_view old, std::string_view text,
                    std::string& out) const;
  // Appends text, the edited form of old (the codes from first on of the
  // read bytes, each beginning at its start): each code of old that the
  // edit kept, a placeholder above all, goes out as its bytes.
  void AppendAligned(std::string_view bytes, const std::vector<uint32_t>& starts, size_t first, std::string_view old,
                     std::string_view text, pc::TextCoding to, std::string& out) const;
  // The most codes of old times codes of text aligned by weight (a step of
  // a byte each: 4 MB); a longer line is aligned by its fewest edits, and
  // past a thousand of them keeps only its shared start and end.
  static constexpr size_t kAlignedCodes = size_t{1} << 22;
  std::string encoded_;                    // the line being written, in the file's encoding
  std::string wide_text_, wide_line_end_;  // and in UTF-16

  // The directory's names at each reading, as the file system last read
  // them (another directory's read for it): found by their bytes, else
  // without case (the first in byte order), each showing as the file
  // system shows it.
  void ListDirectory();
  // The display forms of the directory's names, gathered at the first line
  // whose name is none of them.
  void ListForms();
  struct Match {
    const std::string* disk;
    pc::TextCoding coding;
  };
  std::optional<Match> Resolve(std::string_view name) const;
  // A line's display text; coding: what it was read in; renamed: its name
  // shows otherwise than its bytes read in the file's encoding.
  std::string ShowLine(std::string_view bytes, pc::TextCoding& coding, bool& renamed);
  // The display form of a name that matches no entry: its characters, or
  // an alias where another name already shows so.
  std::string FormOfMissing(std::string_view name, const std::string& plain);
  EncodedFileSystem* names_ = nullptr;
  std::shared_ptr<const NameList> listed_;  // the directory's names at this reading
  bool forms_listed_ = false;
  std::unordered_set<std::string, NameHash, NameEqual> disk_forms_;   // the directory's
  std::unordered_set<std::string, NameHash, NameEqual> forms_taken_;  // theirs and the lines'
  std::unordered_map<std::string, std::string> missing_forms_;        // a missing name's bytes -> its form
  bool ascii_renamed_ = false;                                        // an ASCII name on disk shows as an alias

  pc::TextFiles& files_;
  pc::TextEncoding& encoding_;
  pc::TextCoding chosen_, plain_;
  std::function<std::string(std::string_view)> on_disk_;
  // The UTF-16 file last read: its lines, the next to give, the end of the
  // last one given, and an odd last byte, which a save writes after the lines.
  Utf16Order wide_ = Utf16Order::kNone;
  std::vector<Utf16Line> wide_lines_;
  size_t wide_next_ = 0;
  std::string_view wide_end_;
  std::string wide_odd_byte_;
  bool writing_ = false;
  bool first_written_ = false;  // to the UTF-16 file: its mark is there
  // Appends the mark before the first bytes written to a UTF-16 file.
  void WideStart(std::string& out);
  std::vector<ReadLineRecord> lines_;  // in the order read
  // The number of this reading's first line; lines_given_ counts on from it.
  pc::LineNumber first_number_ = 0;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> adopted_;  // shown -> bytes
};

}  // namespace posix
