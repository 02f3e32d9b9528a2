#include "host/posix/encoded_text_files.h"

#include <algorithm>
#include <utility>

#include "host/posix/dos_name_lookup.h"
#include "pc/host_call.h"

namespace posix {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsUtf16(std::string_view first_line) {
  return first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF");
}

// Where the name a line begins with ends (after its closing quote).
size_t NameEnd(std::string_view line) {
  size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return line.size();
  size_t end;
  if (line[first] == '"' && (end = line.find('"', first + 1)) != std::string_view::npos) return end + 1;
  end = line.find_first_of(" \t", first);
  return end == std::string_view::npos ? line.size() : end;
}

// The name a line begins with: the key under which a written line finds
// the line it was read as, when its text has changed.
std::string_view NameKey(std::string_view line) {
  size_t first = std::min(line.find_first_not_of(' '), line.size());
  return line.substr(first, NameEnd(line) - first);
}

// How many codes at the start and, after them, at the end two texts share.
std::pair<size_t, size_t> SameEnds(std::string_view old, std::string_view text) {
  size_t prefix = 0;
  while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
         old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  return {prefix, suffix};
}

constexpr char kLineBreak = pc::host_call::kLineBreakCode;
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Double Commander joins the lines of a description with no-break spaces:
// those of the line's description (after its name, before any ^D) become
// line breaks, unless one of them stands at its start or end or beside a
// blank, where a no-break space reads as typography rather than as lines.
void NoBreakSpacesAsBreaks(std::string_view bytes, const std::vector<uint32_t>& starts, std::string& shown) {
  const size_t begin = NameEnd(shown) + 1;
  const size_t end = std::min(shown.find('\x04', begin), shown.size());
  if (begin >= end) return;
  std::vector<size_t> joins;
  for (size_t code = begin; code < end; ++code) {
    if (bytes.substr(starts[code], starts[code + 1] - starts[code]) != kNoBreakSpace) continue;
    if (code == begin || code + 1 == end || IsBlank(shown[code - 1]) || IsBlank(shown[code + 1])) return;
    joins.push_back(code);
  }
  for (size_t code : joins) shown[code] = kLineBreak;
}

}  // namespace

size_t NameHash::operator()(std::string_view name) const {
  size_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
  return hash;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const { return SameDosName(a, b); }

void CodingDetector::Add(std::string_view line) {
  // Total Commander ends the line of a description of more than one line
  // in ^D and the byte C2, in a UTF-8 file as in any other.
  if (line.ends_with("\x04\xC2")) line.remove_suffix(1);
  if (invalid_ || pc::IsAscii(line)) return;
  high_ = true;
  if (!pc::HighBytesAreUtf8(line)) invalid_ = true;
}

pc::TextCoding CodingDetector::Result(bool bom, pc::TextCoding chosen, pc::TextCoding plain) const {
  if (bom) return pc::TextCoding{};
  if (!high_) return plain;
  return invalid_ ? chosen : pc::TextCoding{};
}

bool EncodedTextFiles::OpenRead(std::string_view name, std::string* reason) {
  lines_.clear();
  adopted_in_ = false;
  by_text_.clear();
  by_name_.clear();
  indexed_ = false;
  bom_.clear();
  pass_through_ = false;
  streaming_ = false;
  first_line_ = true;
  reopen_failed_ = false;
  reopen_failure_.clear();
  name_ = encoding_.NameToUtf8(name);
  loading_ = files_.OpenRead(name_, reason);
  return loading_;
}

void EncodedTextFiles::Load() {
  if (!loading_) return;
  loading_ = false;
  CodingDetector detector;
  bool first = true, bom = false;
  std::string line;
  while (!files_.AtEnd()) {
    files_.ReadLineInto(line);
    if (first) {
      first = false;
      pass_through_ = IsUtf16(line);
      bom = line.starts_with(kBom);
      if (bom) line.erase(0, kBom.size());
    }
    detector.Add(line);
  }
  encoding_.set_file(detector.Result(bom, chosen_, plain_));
  if (!files_.OpenRead(name_, &reopen_failure_)) {
    reopen_failed_ = true;
    return;
  }
  streaming_ = true;
}

std::string EncodedTextFiles::ReadLine() {
  Load();
  if (!streaming_ || files_.AtEnd()) return {};
  std::string bytes = files_.ReadLine();
  const bool first = first_line_;
  first_line_ = false;
  if (first && bytes.starts_with(kBom)) {
    bom_ = kBom;
    bytes.erase(0, kBom.size());
  }
  // ASCII is the same in every encoding, and a line of it is its own text.
  if (pass_through_ || pc::IsAscii(bytes)) {
    if (bytes.find(pc::kPlaceholder) != std::string::npos) lines_.push_back({bytes, bytes});
    return first ? bom_ + bytes : bytes;
  }
  const bool joins = encoding_.file().utf8() && bytes.find(kNoBreakSpace) != std::string::npos;
  pc::DecodedText decoded = encoding_.Decode(bytes, encoding_.file(), joins);
  std::string shown = std::move(decoded.text);
  // The line-break code stands for nothing else: a character that the
  // display page shows at it is held as a placeholder.
  std::replace(shown.begin(), shown.end(), kLineBreak, pc::kPlaceholder);
  if (joins) NoBreakSpacesAsBreaks(bytes, decoded.starts, shown);
  // Only a placeholder stands for bytes that its text cannot give back; a
  // line with a question mark of its own is held too, so that it keeps it.
  if (shown.find(pc::kPlaceholder) != std::string::npos) lines_.push_back({std::move(bytes), shown});
  return first ? bom_ + shown : shown;
}

bool EncodedTextFiles::AtEnd() {
  Load();
  return !streaming_ || files_.AtEnd();
}

std::string_view EncodedTextFiles::LastLineEnd() { return streaming_ ? files_.LastLineEnd() : std::string_view(); }

std::string EncodedTextFiles::EndMarkAndAfter() {
  Load();
  return streaming_ ? files_.EndMarkAndAfter() : std::string();
}

bool EncodedTextFiles::ReadFailed(std::string* reason) {
  Load();
  if (reopen_failed_) {
    if (reason) *reason = reopen_failure_;
    return true;
  }
  return files_.ReadFailed(reason);
}

void EncodedTextFiles::IndexLines() {
  if (indexed_) return;
  indexed_ = true;
  if (adopted_in_) lines_.resize(read_lines_);
  read_lines_ = lines_.size();
  adopted_in_ = true;
  lines_.insert(lines_.end(), adopted_.begin(), adopted_.end());
  by_text_.clear();
  by_name_.clear();
  const size_t count = lines_.size();
  by_text_.reserve(count);
  by_name_.reserve(count);
  next_same_text_.assign(count, kNone);
  next_same_name_.assign(count, kNone);
  taken_.assign(count, false);
  // From the end, so that each key keeps its first line and the chains run
  // in file order.
  for (size_t index = count; index-- > 0;) {
    auto [text, new_text] = by_text_.try_emplace(lines_[index].shown, index);
    if (!new_text) {
      next_same_text_[index] = text->second;
      text->second = index;
    }
    auto [name, new_name] = by_name_.try_emplace(NameKey(lines_[index].shown), index);
    if (!new_name) {
      next_same_name_[index] = name->second;
      name->second = index;
    }
  }
}

size_t EncodedTextFiles::Take(size_t first, const std::vector<size_t>& next) {
  size_t index = first;
  while (index != kNone && taken_[index]) index = next[index];
  if (index != kNone) taken_[index] = true;
  return index;
}

bool EncodedTextFiles::OpenWrite(std::string_view name, std::string* reason) {
  Load();
  first_written_ = false;
  IndexLines();
  taken_.assign(lines_.size(), false);
  return files_.OpenWrite(encoding_.NameToUtf8(name), reason);
}

std::string EncodedTextFiles::BytesOf(std::string_view text) {
  Load();
  IndexLines();
  return EncodeLine(text);
}

void EncodedTextFiles::Adopt(std::string bytes, std::string shown) {
  adopted_.push_back({std::move(bytes), std::move(shown)});
  indexed_ = false;
}

size_t EncodedTextFiles::TakeClosest(size_t first, std::string_view text) {
  constexpr int kLooked = 256;  // lines of one name: a handful, unless a file repeats itself
  size_t best = kNone, best_changed = 0;
  int looked = 0;
  for (size_t index = first; index != kNone && looked < kLooked; index = next_same_name_[index]) {
    if (taken_[index]) continue;
    ++looked;
    const std::string_view old = lines_[index].shown;
    const auto [prefix, suffix] = SameEnds(old, text);
    const size_t changed = old.size() + text.size() - 2 * (prefix + suffix);
    if (best == kNone || changed < best_changed) {
      best = index;
      best_changed = changed;
    }
  }
  if (best != kNone) taken_[best] = true;
  return best;
}

std::string EncodedTextFiles::EncodeLine(std::string_view text) {
  if (pass_through_) return std::string(text);
  // Without a placeholder the text is its own bytes: every other code
  // decoded from the file encodes back to what it was read from.
  if (text.find(pc::kPlaceholder) == std::string_view::npos) return EncodeText(text);
  // The same text first, then the same name; a line already taken only
  // where there is no other.
  auto text_line = by_text_.find(text);
  auto name_line = by_name_.find(NameKey(text));
  size_t index = text_line != by_text_.end() ? Take(text_line->second, next_same_text_) : kNone;
  if (index == kNone && name_line != by_name_.end()) index = TakeClosest(name_line->second, text);
  if (index == kNone && text_line != by_text_.end()) index = text_line->second;
  if (index == kNone && name_line != by_name_.end()) index = name_line->second;
  const ReadLineRecord* origin = index == kNone ? nullptr : &lines_[index];
  if (!origin) return EncodeNew(text);
  // The name and the rest each keep the bytes they were read as where they
  // are the same before and after the edit: a name written in another case
  // leaves the description's bytes alone.
  const std::string_view old = origin->shown;
  const size_t old_split = NameEnd(old), new_split = NameEnd(text);
  std::string out;
  AppendEdited(*origin, 0, old_split, text.substr(0, new_split), out);
  AppendEdited(*origin, old_split, old.size(), text.substr(new_split), out);
  return out;
}

std::string EncodedTextFiles::EncodeNew(std::string_view text) const {
  const pc::TextCoding to = encoding_.file();
  const size_t split = NameEnd(text);
  std::string_view name = text.substr(0, split);
  if (!on_disk_ || name.find(pc::kPlaceholder) == std::string_view::npos) return EncodeText(text);
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (quoted) name = name.substr(1, name.size() - 2);
  std::string out = quoted ? "\"" : "";
  // A name on disk that is no UTF-8 is taken as the bytes it is.
  const std::string disk = on_disk_(name);
  out += !to.utf8() && !pc::HighBytesAreUtf8(disk) ? disk : encoding_.FromUtf8(disk, to);
  if (quoted) out += '"';
  out += EncodeText(text.substr(split));
  return out;
}

void EncodedTextFiles::AppendEdited(const ReadLineRecord& origin, size_t begin, size_t end, std::string_view text,
                                    std::string& out) const {
  // A save drops a description's trailing blanks: blanks the read line
  // ends with and the text does not are left out of the comparison, so
  // that what comes before them still counts as unchanged.
  const std::string_view shown = origin.shown;
  size_t old_blanks = 0, new_blanks = 0;
  while (old_blanks < end - begin && shown[end - 1 - old_blanks] == ' ') ++old_blanks;
  while (new_blanks < text.size() && text[text.size() - 1 - new_blanks] == ' ') ++new_blanks;
  if (old_blanks > new_blanks) end -= old_blanks - new_blanks;
  const std::string_view old = shown.substr(begin, end - begin);
  const auto [prefix, suffix] = SameEnds(old, text);
  // Where each code's bytes begin: worked out again for an edited line only.
  const std::vector<uint32_t> starts = encoding_.Decode(origin.bytes, encoding_.file()).starts;
  const std::string_view bytes = origin.bytes;
  out += bytes.substr(starts[begin], starts[begin + prefix] - starts[begin]);
  out += EncodeText(text.substr(prefix, text.size() - prefix - suffix));
  out += bytes.substr(starts[end - suffix], starts[end] - starts[end - suffix]);
}

std::string EncodedTextFiles::EncodeText(std::string_view text) const {
  const pc::TextCoding to = encoding_.file();
  if (text.find(kLineBreak) == std::string_view::npos) return encoding_.Encode(text, to);
  // A line break is a UTF-8 file's no-break space; no other file holds
  // one, and a line never holds a line end.
  const std::string_view join = to.utf8() ? kNoBreakSpace : std::string_view(&pc::kPlaceholder, 1);
  std::string out;
  for (size_t at = 0; at <= text.size();) {
    const size_t next = std::min(text.find(kLineBreak, at), text.size());
    out += encoding_.Encode(text.substr(at, next - at), to);
    if (next < text.size()) out += join;
    at = next + 1;
  }
  return out;
}

bool EncodedTextFiles::WriteLine(std::string_view text, std::string* reason) {
  std::string bom;
  if (!first_written_) {
    first_written_ = true;
    if (text.starts_with(kBom)) {
      bom = kBom;
      text.remove_prefix(kBom.size());
    }
  }
  return files_.WriteLine(bom + EncodeLine(text), reason);
}

bool EncodedTextFiles::CloseAll(std::string* reason) {
  loading_ = streaming_ = false;  // a file closed unread: its lines stay unknown
  return files_.CloseAll(reason);
}

}  // namespace posix
