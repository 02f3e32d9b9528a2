// What descript.ion held, kept so that a save can write it again.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host_call.h"

namespace app {

// The code a line break takes inside a description as the program holds it
// (the PC's glyph of 0Ah, a circle in a box, shows it); the host call's
// lines carry it for a UTF-8 file's no-break space.
inline constexpr char kLineBreak = pc::host_call::kLineBreakCode;

// How a description of more than one line stands in the file.
enum class MultiLineForm : char {
  kNone,
  kContinued,  // far2l, Far: each further line starts with a blank
  kEscaped,    // Total Commander: \n for each break, the line ending in ^D and byte C2
  kJoined,     // Double Commander: a no-break space for each break (UTF-8 files)
};

// Where a save's kept lines go, each ending in CR LF: whole lines one after
// another put straight into room the writer gives, or a line on its own.
class KeptLinesOut {
 public:
  // Room for whole lines, the first from the line read numbered `first`,
  // each after it from the line after the one before; smaller than
  // at_least where so much is not to be had (then the line goes on its own).
  virtual std::span<char> Room(pc::LineNumber first, size_t at_least) = 0;
  // The room's first `bytes` hold `lines` whole lines. False where the
  // writer does not take them as such: they then go one by one.
  virtual bool Take(size_t bytes, size_t lines) = 0;
  // A line on its own: false stops the writing.
  virtual bool Line(std::string_view text, pc::LineNumber number) = 0;

 protected:
  ~KeptLinesOut() = default;
};

// What the description file held, as a save writes it again: its lines in
// file order, each with its own line end and the number the text files gave
// it (an entry's line, a line kept as it was, or a line that carries nothing
// and stays only where the layout is kept), the bytes from a ^Z on, and what
// each entry took from the file, so that the user's changes can be told
// apart. A line written names the line read it comes from by its number.
class DescriptionStore {
 public:
  // kPart: a further line of the entry line before it (the continued form).
  enum class LineKind : char { kEntry = 'E', kKept = 'K', kLayout = 'L', kPart = 'P' };
  struct StoredLine {
    LineKind kind;
    int slot;               // kEntry: the entry
    std::string_view text;  // kEntry: the line up to its description, as written; else the whole line
    std::string_view end;   // as the file ended it: "\r\n", "\n", "\r", or "" for a last line without one
    pc::LineNumber number;  // as the text files gave it
  };

  void Clear(int slots);
  // Room for a file of this size, so that the lines are never moved.
  void Reserve(uint64_t file_bytes);

  // Reads the next line straight into the store's own room: read(room)
  // appends the line to room. The line read, which the next Add call may
  // take where it stands: a line kept is never copied, and a long one is
  // held once. What no Add call took goes with DropIncoming (or the next
  // ReadIncoming).
  template <typename Read>
  std::string_view ReadIncoming(Read read) {
    DropIncoming();
    lines_.push_back(LineCode(LineKind::kLayout, ""));
    incoming_ = lines_.size();
    incoming_breaks_ = false;
    read(lines_);
    return std::string_view(lines_.data() + incoming_, lines_.size() - incoming_);
  }
  void DropIncoming() {
    if (incoming_ == kNoIncoming) return;
    lines_.resize(incoming_ - 1);
    incoming_ = kNoIncoming;
  }
  // The line read in holds a line break (the code each line ends with in
  // the store's room): taken, it is held apart.
  void IncomingHoldsBreaks() { incoming_breaks_ = true; }

  // Each line comes with its end and its number. head: the line up to its
  // description; description: what the entry took.
  void AddEntryLine(int slot, std::string_view head, std::string_view description, std::string_view end,
                    pc::LineNumber number);
  void AddKeptLine(std::string_view line, LineKind kind, std::string_view end, pc::LineNumber number) {
    Append(LineCode(kind, end), line, number);
  }
  // The same for a line held in a string of its own (a long one), which the
  // store takes as it is: never copied.
  void AddKeptLine(std::string&& line, LineKind kind, std::string_view end, pc::LineNumber number);
  // A further line of the entry whose line came last: the entry took
  // more of the description, a line break and the text.
  void AddEntryPart(int slot, std::string_view text, std::string_view end, pc::LineNumber number);

  // The form the entry's description was read in; kNone for one line.
  MultiLineForm FormOf(int slot) const;
  void SetForm(int slot, MultiLineForm form);
  // The form of the file's first description of more than one line, else
  // Total Commander's: the form a new one takes.
  MultiLineForm NewForm() const { return file_form_ == MultiLineForm::kNone ? MultiLineForm::kEscaped : file_form_; }
  // The form of the file's first description of more than one line; kNone
  // where it holds none.
  MultiLineForm FileForm() const { return file_form_; }
  // Every line's end, for the end of lines the file did not have.
  void CountLineEnd(std::string_view end) {
    if (end.size() == 2) {
      crlf_ += end[0] == '\r' && end[1] == '\n';
    } else if (end.size() == 1) {
      lf_ += end[0] == '\n';
      cr_ += end[0] == '\r';
    }
  }

  template <typename Visit>
  void ForEachLine(Visit visit) const {
    size_t at = 0, entry = 0, apart = 0, ordinal = 0, jump = 0;
    pc::LineNumber number = 0;
    while (at < lines_.size()) {
      const size_t end = lines_.find('\n', at);
      const LineKind kind = KindOf(lines_[at]);
      const int slot = kind == LineKind::kEntry ? entry_slots_[entry++] : -1;
      const std::string_view text = IsApart(lines_[at]) ? std::string_view(apart_[apart++])
                                                        : std::string_view(lines_).substr(at + 1, end - at - 1);
      if (jump < jumps_.size() && jumps_[jump].ordinal == ordinal) number = jumps_[jump++].number;
      visit(StoredLine{kind, slot, text, EndOf(lines_[at]), number});
      ++number;
      ++ordinal;
      at = end + 1;
    }
  }
  // The lines kept as they were (not those only for the layout), in file order.
  std::vector<std::string> KeptLines() const;
  // The same but the empty ones, each to end in CR LF, to out: those that
  // come one after another copied into its room as they stand here, a run
  // at a time. False where out stopped the writing.
  bool WriteKeptLines(KeptLinesOut& out) const;

  // The line end of new lines: LF or CR where every line of the file ends
  // so, else CR LF.
  std::string_view LineEnd() const;
  bool HasLine(int slot) const { return LineOf(slot) != pc::kNewLine; }
  // The number of the entry's line; kNewLine where it has none.
  pc::LineNumber LineOf(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < entry_lines_.size() ? entry_lines_[slot] : pc::kNewLine;
  }
  // The number of the entry's further line `part` (the continued form, from
  // 0); kNewLine past the further lines it was read with.
  pc::LineNumber PartOf(int slot, size_t part) const {
    const pc::LineNumber line = LineOf(slot);
    return line != pc::kNewLine && part < parts_[static_cast<size_t>(slot)] ? line + 1 + part : pc::kNewLine;
  }
  // The user changed the entry's description since the file was read.
  bool EntryChanged(int slot, std::string_view description) const;
  // After a save: the file now holds these descriptions.
  void Saved(const std::vector<std::string>& descriptions);

  std::string end_mark_and_after;

 private:
  // One byte for a line's kind and end; in upper case for a line held apart.
  static char LineCode(LineKind kind, std::string_view end) {
    const size_t k = kind == LineKind::kEntry ? 0 : kind == LineKind::kKept ? 1 : kind == LineKind::kLayout ? 2 : 3;
    // end's place among kEnds, by its bytes (the last, none, for any other).
    const size_t e = end.size() == 2   ? (end[0] == '\r' && end[1] == '\n' ? 0 : 3)
                     : end.size() == 1 ? (end[0] == '\n' ? 1 : end[0] == '\r' ? 2 : 3)
                                       : 3;
    return static_cast<char>('a' + k * std::size(kEnds) + e);
  }
  static bool IsApart(char code) { return code >= 'A' && code <= 'Z'; }
  // A code's kind and end, inline: the save reads them for every line.
  static constexpr std::string_view kEnds[] = {"\r\n", "\n", "\r", ""};
  static constexpr LineKind kKinds[] = {LineKind::kEntry, LineKind::kKept, LineKind::kLayout, LineKind::kPart};
  static size_t CodeIndex(char code) { return static_cast<size_t>((IsApart(code) ? code - 'A' : code - 'a')); }
  static LineKind KindOf(char code) { return kKinds[CodeIndex(code) / std::size(kEnds)]; }
  static std::string_view EndOf(char code) { return kEnds[CodeIndex(code) % std::size(kEnds)]; }
  // Appends a line's code and text, or makes the line read in (where text
  // lies) that line.
  // The line read in, whole where it lies (most lines), takes its code and
  // end inline; any other text goes through AppendElsewhere.
  void Append(char code, std::string_view text, pc::LineNumber number) {
    if (incoming_ != kNoIncoming && !incoming_breaks_ && text.data() == lines_.data() + incoming_ &&
        text.size() == lines_.size() - incoming_) {
      Number(number);
      lines_[incoming_ - 1] = code;
      lines_.push_back('\n');
      incoming_ = kNoIncoming;
      return;
    }
    AppendElsewhere(code, text, number);
  }
  void AppendElsewhere(char code, std::string_view text, pc::LineNumber number);
  // Notes the number of the line appended last.
  void Number(pc::LineNumber number) {
    if (number != next_number_) jumps_.push_back({stored_, number});
    next_number_ = number + 1;
    ++stored_;
  }

  static constexpr size_t kNoIncoming = static_cast<size_t>(-1);
  size_t incoming_ = kNoIncoming;  // where the line read in starts in lines_
  bool incoming_breaks_ = false;   // the line read in holds a line break

  std::string lines_;               // per line: its kind and end in one byte, its text, a LF (no stored text holds one)
  std::vector<std::string> apart_;  // the lines held apart, in file order
  std::vector<int32_t> entry_slots_;
  // The lines' numbers: each line's is one more than the line's before it,
  // but from each line noted here on (a line dropped between, or the first).
  struct Jump {
    size_t ordinal;  // the line's place among the stored lines
    pc::LineNumber number;
  };
  std::vector<Jump> jumps_;
  size_t stored_ = 0;  // lines stored
  pc::LineNumber next_number_ = pc::kNewLine;
  // What an entry took from the file, to tell the user's changes by: the
  // text itself, or for a long one its length and a 128-bit hash, so that
  // a description as long as the file is held once, by the entry.
  class Attached {
   public:
    void Assign(std::string_view text);
    void Append(std::string_view text);
    bool Is(std::string_view text) const;

   private:
    static constexpr size_t kLongest = 4096;  // longer text is held by its hash
    void Hash(std::string_view text);
    std::string text_;
    bool hashed_ = false;
    uint64_t size_ = 0, a_ = 0xCBF29CE484222325ull, b_ = 0x243F6A8885A308D3ull;
  };
  std::vector<Attached> attached_;           // per slot
  std::vector<pc::LineNumber> entry_lines_;  // per slot: its line's number, or kNewLine
  std::vector<uint32_t> parts_;              // per slot: its further lines
  std::vector<MultiLineForm> forms_;         // per slot
  MultiLineForm file_form_ = MultiLineForm::kNone;
  uint64_t crlf_ = 0, lf_ = 0, cr_ = 0;
};

}  // namespace app
