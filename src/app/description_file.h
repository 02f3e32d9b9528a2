// descript.ion: a line of it split into name and description, a name quoted
// for writing, and the index that attaches the lines to the listed entries.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app {

inline constexpr std::string_view kDescriptionFileName = "descript.ion";
inline constexpr char kPeerTailMark = '\x04';  // ^D: the rest belongs to other programs

// One line as read; the views point into the line.
struct DescriptionLine {
  std::string_view name;         // as the line gives it, without quotes
  std::string key;               // the name with a..z upper-cased
  std::string_view description;  // the text before the first ^D
  std::string_view peer_tail;    // from the first ^D on
  bool described = false;        // false: nothing to attach (no separator, or only blanks before any ^D)
};

DescriptionLine SplitDescriptionLine(std::string_view line);

// Names match whatever the case of a..z.
std::string MatchKey(std::string_view name);

std::string TrimTrailingBlanks(std::string_view text);

// The name as a line writes it: in double quotes when it holds a blank, a
// tab or a comma.
std::string QuoteName(std::string_view name);

// A name that the file cannot hold so that it reads back the same: one with
// a line break, or with a double quote where the name is quoted (or would
// read as quoted).
bool NameFitsOnLine(std::string_view name);

enum class FileEncoding { kPlain, kUtf8Bom, kUtf16 };
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Judged from the file's first line.
FileEncoding EncodingOf(std::string_view first_line);

// The listed entries by match key. Each key's slots are kept in table order
// and handed out once each, so the first entry in table order without a
// description takes a line. Open addressing over the slots' keys: one probe
// sequence per line, no allocation per entry beyond its key.
class EntryIndex {
 public:
  void Build(const std::vector<std::string>& names, int count);
  // The key's first slot not yet handed out, or -1.
  int Take(std::string_view key);
  bool Lists(std::string_view key) const;

 private:
  // The key's bucket, or the empty one where it would go.
  size_t Find(std::string_view key, size_t hash) const;

  std::vector<std::string> keys_;  // per slot
  std::vector<size_t> hashes_;     // per slot: its key's hash, compared before the key
  std::vector<int> next_;          // the slot's next slot of the same key, or -1
  std::vector<int> buckets_;       // a key's first slot, or -1 for an empty bucket
  std::vector<int> waiting_;       // per bucket: the first slot not handed out, or -1
  std::vector<int> last_;          // per bucket: the last slot, while building
  size_t mask_ = 0;
};

}  // namespace app
