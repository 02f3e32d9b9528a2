// descript.ion: a line of it split into name and description, a name quoted
// for writing, the index that attaches the lines to the listed entries, the
// reader of the file and the lines a save writes.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/description_store.h"
#include "app/program_state.h"
#include "dos/runtime_services.h"
#include "pc/description_line.h"

namespace app {

inline constexpr std::string_view kDescriptionFileName = "descript.ion";

// Whether a name is the description file's, in any case of a..z: the file
// is the program's own record, never an entry of the list.
bool IsDescriptionFileName(std::string_view name);

// The end of a name's hash: the last bytes mixed in, so that every byte
// moves every bit of the hash, the low ones a table takes too.
inline size_t NameHashEnd(uint64_t hash, uint64_t rest) {
  hash ^= rest;
  hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDull;
  hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<size_t>(hash ^ (hash >> 33));
}

// A name's hash for the program's tables: eight bytes at a time, inline (a
// line of the file looks its name up more than once).
inline size_t NameHashOf(std::string_view name) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
  uint64_t rest = 0;
  if (name.size() >= 8 && name.size() < 16) {
    // Most names: the same steps as below, without their loops.
    uint64_t word;
    std::memcpy(&word, name.data(), 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
    if (name.size() > 8) std::memcpy(&rest, name.data() + name.size() - 8, 8);
    return NameHashEnd(hash, rest);
  }
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  if (at < name.size() && name.size() >= 8) {
    // The last eight bytes, some of them mixed in already: one load.
    std::memcpy(&rest, name.data() + name.size() - 8, 8);
  } else {
    for (; at < name.size(); ++at) rest = rest << 8 | static_cast<unsigned char>(name[at]);
  }
  return NameHashEnd(hash, rest);
}

// Whether two names are the same bytes: a name of eight to sixteen bytes
// (most are) compared as two words, inline.
inline bool SameName(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  if (size >= 8 && size <= 16) {
    uint64_t a_head, a_tail, b_head, b_tail;
    std::memcpy(&a_head, a.data(), 8);
    std::memcpy(&b_head, b.data(), 8);
    std::memcpy(&a_tail, a.data() + size - 8, 8);
    std::memcpy(&b_tail, b.data() + size - 8, 8);
    return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
  }
  return size == 0 || std::memcmp(a.data(), b.data(), size) == 0;
}

// Names as match keys, looked up by a view without a copy: open addressing
// over the keys and their hashes, with no node per key (a line of the file
// asks for its name). A key of up to sixteen bytes (most names) is held in
// its bucket, so that a look-up reads one bucket and nothing else.
class KeySet {
 public:
  void insert(std::string key);
  bool contains(std::string_view key) const { return contains(key, NameHashOf(key)); }
  // The same for a key whose hash (NameHashOf) is known.
  bool contains(std::string_view key, size_t hash) const {
    return !keys_.empty() && buckets_[Find(key, hash)].at >= 0;
  }
  // Brings the bucket a look-up of this hash starts at into the cache.
  void Prefetch(size_t hash) const {
    if (!buckets_.empty()) __builtin_prefetch(&buckets_[hash & mask_]);
  }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  bool empty() const { return keys_.empty(); }

 private:
  // A key's place in keys_ (or -1 for an empty bucket), the high half of its
  // hash, its size and its first and last eight bytes (a shorter key's bytes
  // in head, the rest zero), all compared before keys_ is read, which only a
  // key longer than sixteen bytes needs.
  struct alignas(32) Bucket {
    uint64_t head = 0, tail = 0;
    uint32_t tag = 0;
    uint32_t size = 0;
    int32_t at = -1;
  };
  static constexpr size_t kHeldInBucket = 16;
  static uint32_t TagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }
  static void WordsOf(std::string_view key, uint64_t& head, uint64_t& tail) {
    head = tail = 0;
    if (key.size() >= 8) {
      std::memcpy(&head, key.data(), 8);
      std::memcpy(&tail, key.data() + key.size() - 8, 8);
    } else if (!key.empty()) {
      std::memcpy(&head, key.data(), key.size());
    }
  }
  // The bucket of key, or the empty one where it would go.
  size_t Find(std::string_view key, size_t hash) const {
    const uint32_t tag = TagOf(hash);
    uint64_t head, tail;
    WordsOf(key, head, tail);
    for (size_t bucket = hash & mask_;; bucket = (bucket + 1) & mask_) {
      const Bucket& b = buckets_[bucket];
      if (b.at < 0) return bucket;
      if (b.tag == tag && b.size == key.size() && ((b.head ^ head) | (b.tail ^ tail)) == 0 &&
          (key.size() <= kHeldInBucket || keys_[static_cast<size_t>(b.at)] == key))
        return bucket;
    }
  }
  std::vector<std::string> keys_;
  std::vector<size_t> hashes_;  // per key, for a new table
  std::vector<Bucket> buckets_;
  size_t mask_ = 0;
};
inline constexpr char kPeerTailMark = pc::kPeerTailMark;  // ^D: the rest belongs to other programs

// What most lines need of their grammar, as places in the line: the name,
// where the description starts and whether anything is attached (a
// description or a tail).
struct LineHead {
  size_t name_begin = 0, name_end = 0;
  size_t description_start = std::string_view::npos;
  size_t attaches = false;  // a word, as the others: the head is copied and read back word by word
  // The name within the line this head is of.
  std::string_view NameOf(std::string_view line) const { return {line.data() + name_begin, name_end - name_begin}; }
};

// The head of a line, as pc::NameOfLine reads its name: inline, as the
// reading looks at each line ahead.
inline LineHead HeadOfLine(std::string_view line) {
  LineHead head;
  const size_t size = line.size();
  const pc::LineName name = pc::NameOfLine(line);
  const size_t first = name.quoted ? name.begin - 1 : name.begin;
  if (first == size) return head;
  head.name_begin = name.begin;
  head.name_end = name.end;
  if (name.quoted) {
    if (name.head_end < size && (line[name.head_end] == ' ' || line[name.head_end] == '\t')) {
      head.description_start = name.head_end + 1;
      // Blanks alone attach nothing; any other byte is text or a tail.
      head.attaches = line.find_first_not_of(' ', head.description_start) != std::string_view::npos;
    }
  } else {
    size_t last = size - 1;
    while (line[last] == ' ') --last;  // line[first] is no blank
    // The description follows the line's first separator, even a leading
    // blank; a line that is only a name has none. What follows holds a
    // byte other than a blank (the name's own, after a leading blank).
    if (name.end < last) {
      head.description_start = first > 0 ? 1 : name.end + 1;
      head.attaches = true;
    }
  }
  return head;
}

// One line as read; the views point into the line.
struct DescriptionLine {
  std::string_view name;                              // as the line gives it, without quotes
  std::string key;                                    // the name with a..z upper-cased
  std::string_view description;                       // the text before the first ^D
  std::string_view peer_tail;                         // from the first ^D on
  bool described = false;                             // false: no separator, or only blanks before any ^D
  size_t description_start = std::string_view::npos;  // where the description starts in the line
  // Something to attach: a description, or another program's tail.
  bool Attaches() const { return described || !peer_tail.empty(); }
};

DescriptionLine SplitDescriptionLine(std::string_view line);
// The same, the key left empty unless keyed.
DescriptionLine SplitDescriptionLine(std::string_view line, bool keyed);

// Names match whatever the case of a..z.
std::string MatchKey(std::string_view name);

std::string TrimTrailingBlanks(std::string_view text);

// The name as a line writes it: in double quotes wherever the reader would
// otherwise read another name (a blank, a tab, a comma, a ^D, a leading
// byte-order mark).
std::string QuoteName(std::string_view name);

// A name that the file cannot hold so that it reads back the same: one with
// a line break or a ^Z, or with a double quote where the name is quoted (or
// would read as quoted).
bool NameFitsOnLine(std::string_view name);

// A UTF-8 file's byte-order mark: the text files read it off and write it
// again, but a name that begins with its bytes is quoted, so that a first
// line never reads as marked.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A file whose first line begins with a UTF-16 mark: text files that read
// no UTF-16 give it as it is.
bool IsUtf16(std::string_view first_line);

// The listed entries by name. A line goes to the entry of exactly its name;
// when no entry has that name, to the first entry in table order that
// matches without case and has no line yet. Open addressing over the slots'
// names, each bucket holding its slot and its name's hash, and over their
// keys, that table made at the first line that asks for a key (most files
// name their entries exactly): a probe sequence or two per line, no
// allocation per entry beyond its key.
class EntryIndex {
 public:
  void Build(const std::vector<std::string>& names, int count);
  struct Match {
    int slot = -1;        // the entry that takes the line, or -1
    bool listed = false;  // an entry of that name (without case) is listed
  };
  // hash: the name's (NameHashOf). key: the name's, or empty to have it
  // worked out here where it is needed (and left there for the caller).
  Match Take(std::string_view name, size_t hash, std::string& key);
  Match Take(std::string_view name, std::string& key) { return Take(name, NameHashOf(name), key); }
  bool Lists(std::string_view key);

 private:
  // A bucket of the names' table: the slot + 1 (0: empty) in the low half,
  // the high half of the name's hash in the high one.
  using NameBucket = uint64_t;
  void BuildKeys();
  size_t FindKey(std::string_view key, size_t hash) const;
  size_t FindName(std::string_view name, size_t hash) const;

  const std::vector<std::string>* names_ = nullptr;
  size_t slots_ = 0;
  std::vector<NameBucket> name_buckets_;
  std::vector<char> taken_;         // per slot
  bool keyed_ = false;              // the keys' table is made
  std::vector<std::string> keys_;   // per slot
  std::vector<size_t> key_hashes_;  // per slot: its key's hash, compared before the key
  std::vector<int> next_;           // the slot's next slot of the same key, or -1
  std::vector<int> key_buckets_;    // a key's first slot, or -1 for an empty bucket
  std::vector<int> waiting_;        // per key bucket: no slot before it is free
  size_t mask_ = 0;
};

// Reads the lines of a description file into the entry table (Description
// and PeerTail of the listed entries) and a store. It knows nothing of the
// screen or of files, so that a save can read the file again the same way.
// What the reader made of a line, for a caller that reports on the file.
enum class LineRole : char {
  kOwn,      // a line of its own: a name's, a kept one, a blank one
  kFurther,  // a further line of the line above (the continued form)
  // It starts with a blank as a further line does, but nothing above it
  // takes further lines (the first line, after a blank line or a
  // description of a form that goes on in no further line), and the name
  // it then reads as is none the directory holds.
  kStray,
};

class DescriptionReader {
 public:
  // holds(key): whether the directory holds an entry of that name (without
  // case) under any attribute; asked only for names that are not listed.
  // keep_missing: the lines of names the directory does not hold are kept.
  // gone: names (exactly as the lines give them) whose lines are dropped
  // whatever keep_missing says, with their further lines: the files went
  // on purpose (moved or removed with their descriptions).
  DescriptionReader(EntryTable& entries, int entry_count, DescriptionStore& store,
                    std::function<bool(std::string_view key)> holds, bool keep_missing, const KeySet* gone = nullptr);
  // One line as read, without its end, and the number the text files gave
  // it. False, with the reason, when the file is not one that can be read
  // (UTF-16). owner: the string that line is the whole of, which the entry
  // or the store may take (a long line, then never copied).
  bool AddLine(std::string_view line, std::string_view end, pc::LineNumber number, std::string* reason,
               std::string* owner = nullptr) {
    // This line's look ahead, if it had one (worked out a line before, read
    // where it lies); the line after it may have had its own since.
    Ahead& ahead = ahead_[next_];
    next_ ^= 1;
    const bool looked_ahead = ahead.size == line.size();
    ahead.size = Ahead::kNone;
    // Most lines of a big file, inline: the line of a name seen before
    // whose lines are kept whatever comes, with something after the name
    // and no blank before it (no further line, nor a stray one), kept as
    // it is.
    if (looked_ahead && ahead.plain && inline_keeps_ && held_apart_.contains(ahead.head.NameOf(line), ahead.hash)) {
      store_.CountLineEnd(end);
      last_role_ = LineRole::kOwn;
      Keep(line, DescriptionStore::LineKind::kKept, end, number, owner);
      above_ = Above::kKept;
      return true;
    }
    return AddLineInGeneral(line, end, number, reason, owner, looked_ahead ? &ahead : nullptr);
  }
  // The line the AddLine after the next takes (the same bytes), seen
  // before the next: its head is worked out and the bucket its name is
  // looked up in first is brought into the cache while the next line is
  // added.
  void LookAhead(std::string_view line_after_next) {
    const LineHead head = HeadOfLine(line_after_next);
    // The name as the head found it, within the line.
    const size_t hash = NameHashOf(head.NameOf(line_after_next));
    held_apart_.Prefetch(hash);
    Ahead& ahead = ahead_[next_ ^ 1];
    ahead.head = head;
    ahead.hash = hash;
    ahead.size = line_after_next.size();
    // Something attached (so not empty), and no blank first.
    ahead.plain = head.attaches && line_after_next[0] != ' ' && line_after_next[0] != '\t';
  }
  // What the last line added was.
  LineRole last_role() const { return last_role_; }

 private:
  struct Ahead;
  bool AddLineInGeneral(std::string_view line, std::string_view end, pc::LineNumber number, std::string* reason,
                        std::string* owner, const Ahead* looked_ahead);
  // A line kept as it is: taken where it has a string of its own.
  void Keep(std::string_view line, DescriptionStore::LineKind kind, std::string_view end, pc::LineNumber number,
            std::string* owner) {
    if (owner != nullptr) {
      store_.AddKeptLine(std::move(*owner), kind, end, number);
    } else {
      store_.AddKeptLine(line, kind, end, number);
    }
  }
  // A line that starts with a blank continues the line above (far2l's
  // form), unless it reads as the line of a name the directory holds.
  bool Continues(std::string_view line) {
    return above_ != Above::kNothing && !line.empty() && (line[0] == ' ' || line[0] == '\t') &&
           ContinuesAfterBlank(line);
  }
  bool ContinuesAfterBlank(std::string_view line);
  bool Holds(std::string_view key) { return index_.Lists(key) || holds_(key); }

  EntryTable& entries_;
  DescriptionStore& store_;
  std::function<bool(std::string_view)> holds_;
  bool keep_missing_ = false;
  const KeySet* gone_ = nullptr;
  LineRole last_role_ = LineRole::kOwn;
  EntryIndex index_;
  // Names (as the lines give them) whose lines are kept whatever comes: of
  // no listed entry, held by the directory; or listed, every entry of the
  // name with its line already.
  KeySet held_apart_;
  bool first_line_ = true;
  // A line's head and its name's hash, worked out ahead, for a line of
  // that size: the next line's (ahead_[next_]) and the one's after it,
  // each read in place, never copied from one to the other.
  struct Ahead {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t size = kNone;
    size_t hash = 0;
    LineHead head;
    bool plain = false;  // something after the name, no blank before it
  };
  // Past the first line (which may be UTF-16's), no names gone: a line may
  // be kept inline.
  bool inline_keeps_ = false;
  Ahead ahead_[2];
  size_t next_ = 0;
  // What became of the line above, which a line that continues it follows.
  enum class Above { kNothing, kEntry, kKept, kDropped };
  Above above_ = Above::kNothing;
  int above_slot_ = -1;
};

// Total Commander's tail of a description of more than one line: ^D and
// one byte (C2), as the display page shows it.
bool IsEscapedTail(std::string_view peer_tail);
inline constexpr std::string_view kEscapedBreak = "\\n";
inline constexpr std::string_view kNewEscapedTail = "\x04\xC2";  // written as these bytes

// A line a save writes: its text, then bytes written as they are (a new
// Total Commander tail, which no display code stands for in every file).
// A line kept as it was, or a long description, is written from where it
// is held, never copied: its text is then text, body and after in turn.
// origin: the number of the line read it comes from (the entry's line, the
// further line it takes the place of, the line kept), whose bytes the host
// writes it on; kNewLine for a new one.
struct ComposedLine {
  std::string text;
  std::string_view raw_tail;
  std::string_view body;  // held by the store or the entry
  std::string after;
  pc::LineNumber origin = pc::kNewLine;
  std::string Whole() const { return std::string(text).append(body).append(after); }
  bool Empty() const { return text.empty() && body.empty() && after.empty(); }
};

inline constexpr std::string_view kDosLineEnd = "\r\n";

// Takes a line (its text in its parts, then the bytes written as they are
// after it) and its end; false stops the writing.
using DescriptionLineWriter = std::function<bool(const ComposedLine& line, std::string_view end)>;

// The lines a save writes, in order, each handed to write with its end.
// Without keep_layout: one line per described listed entry in table order,
// then the kept lines in file order. With it: the file's lines in their
// order, an edited entry's line changed in place (or gone once it holds
// nothing), the other lines as they were, new descriptions after them in
// table order; every line keeps its own end and a new one takes the file's.
// Without it every line ends in CR LF. A description of more than one
// line is written in the form it was read in (a new one in the file's
// form, else Total Commander's), the further lines of the continued form
// each keeping the end of the line it replaces. Only the last line goes
// without an end, where the file's last line had none. names_left_out
// counts the descriptions whose names cannot stand on a line. False when
// write stopped. The kept lines of a save that does not keep the layout go
// to kept instead, many at a time.
bool ComposeDescriptionFile(const EntryTable& entries, int last_entry, const DescriptionStore& store, bool keep_layout,
                            const DescriptionLineWriter& write, KeptLinesOut& kept, int& names_left_out);

// The form a save writes the entry's description in, should it hold a line
// break: its own, else the file's, else Total Commander's; the continued
// form where another program's tail stands beside it.
MultiLineForm WrittenForm(const EntryTable& entries, const DescriptionStore& store, size_t slot);

// The lines a description takes in a form after a head (the name and its
// blank): one for a description of one line; trim as a save of an edited
// description does (trailing blanks, further lines that hold nothing).
// The same for the display text and for the bytes it stands for (line
// breaks as code 0Ah in both), so that a caller can pair them.
std::vector<ComposedLine> ComposeEntryLines(std::string_view head, std::string_view description, std::string_view tail,
                                            MultiLineForm form, bool trim);

}  // namespace app
