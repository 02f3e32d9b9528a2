// What descript.ion held, kept so that a save can write it again.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// What the description file held, as a save writes it again: its lines in
// file order, each with its own line end (an entry's line, a line kept as it
// was, or a line that carries nothing and stays only where the layout is
// kept), the file's byte-order mark and the bytes from a ^Z on, and what each
// entry took from the file, so that the user's changes can be told apart.
class DescriptionStore {
 public:
  enum class LineKind : char { kEntry = 'E', kKept = 'K', kLayout = 'L' };
  struct StoredLine {
    LineKind kind;
    int slot;               // kEntry: the entry
    std::string_view text;  // kEntry: the line up to its description, as written; else the whole line
    std::string_view end;   // as the file ended it: "\r\n", "\n", "\r", or "" for a last line without one
  };

  void Clear(int slots);
  // Room for a file of this size, so that the lines are never moved.
  void Reserve(uint64_t file_bytes);

  // head: the line up to its description; description: what the entry took.
  void AddEntryLine(int slot, std::string_view head, std::string_view description, std::string_view end);
  void AddKeptLine(std::string_view line, LineKind kind, std::string_view end);
  // Every line's end, for the end of lines the file did not have.
  void CountLineEnd(std::string_view end);

  template <typename Visit>
  void ForEachLine(Visit visit) const {
    size_t at = 0, entry = 0;
    while (at < lines_.size()) {
      const size_t end = lines_.find('\n', at);
      const LineKind kind = KindOf(lines_[at]);
      const int slot = kind == LineKind::kEntry ? entry_slots_[entry++] : -1;
      visit(StoredLine{kind, slot, std::string_view(lines_).substr(at + 1, end - at - 1), EndOf(lines_[at])});
      at = end + 1;
    }
  }
  // The lines kept as they were (not those only for the layout), in file order.
  std::vector<std::string> KeptLines() const;

  // The line end of new lines: LF or CR where every line of the file ends
  // so, else CR LF.
  std::string_view LineEnd() const;
  bool HasLine(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < has_line_.size() && has_line_[slot]; }
  // The user changed the entry's description since the file was read.
  bool EntryChanged(int slot, std::string_view description) const;
  // After a save: the file now holds these descriptions.
  void Saved(const std::vector<std::string>& descriptions);

  bool utf8_bom = false;
  std::string end_mark_and_after;

 private:
  // One byte for a line's kind and end.
  static char LineCode(LineKind kind, std::string_view end);
  static LineKind KindOf(char code);
  static std::string_view EndOf(char code);

  std::string lines_;  // per line: its kind and end in one byte, its text, a LF (no stored text holds one)
  std::vector<int32_t> entry_slots_;
  std::vector<std::string> attached_;  // per slot: the description the file gave
  std::vector<char> has_line_;
  uint64_t crlf_ = 0, lf_ = 0, cr_ = 0;
};

}  // namespace app
