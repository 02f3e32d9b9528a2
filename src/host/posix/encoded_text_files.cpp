#include "host/posix/encoded_text_files.h"

#include <algorithm>

namespace posix {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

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

}  // namespace

size_t NameHash::operator()(std::string_view name) const {
  size_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
  return hash;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

pc::TextCoding DetectCoding(const std::vector<std::string>& lines, bool bom, pc::TextCoding chosen,
                            pc::TextCoding plain) {
  if (bom) return pc::TextCoding{};
  bool high = false;
  for (const std::string& line : lines) {
    if (!HasHighByte(line)) continue;
    high = true;
    if (!pc::HighBytesAreUtf8(line)) return chosen;
  }
  return high ? pc::TextCoding{} : plain;
}

bool EncodedTextFiles::OpenRead(std::string_view name, std::string* reason) {
  lines_.clear();
  by_text_.clear();
  by_name_.clear();
  indexed_ = false;
  next_ = 0;
  bom_.clear();
  pass_through_ = false;
  if (!files_.OpenRead(encoding_.NameToUtf8(name), reason)) return false;
  std::vector<std::string> raw;
  while (!files_.AtEnd()) raw.push_back(files_.ReadLine());
  if (!raw.empty() && IsUtf16(raw.front())) pass_through_ = true;
  if (!raw.empty() && raw.front().starts_with(kBom)) {
    bom_ = kBom;
    raw.front().erase(0, kBom.size());
  }
  const pc::TextCoding coding = DetectCoding(raw, !bom_.empty(), chosen_, plain_);
  encoding_.set_file(coding);
  lines_.resize(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    lines_[i].shown = pass_through_ ? raw[i] : encoding_.Decode(raw[i], coding, false).text;
    lines_[i].bytes = std::move(raw[i]);
  }
  return true;
}

void EncodedTextFiles::IndexLines() {
  if (indexed_) return;
  indexed_ = true;
  by_text_.reserve(lines_.size());
  by_name_.reserve(lines_.size());
  for (size_t index = 0; index < lines_.size(); ++index) {
    by_text_.emplace(lines_[index].shown, index);
    by_name_.emplace(NameKey(lines_[index].shown), index);
  }
}

std::string EncodedTextFiles::ReadLine() {
  if (next_ >= lines_.size()) return {};
  const std::string& text = lines_[next_].shown;
  return next_++ == 0 ? bom_ + text : text;
}

bool EncodedTextFiles::OpenWrite(std::string_view name, std::string* reason) {
  first_written_ = false;
  IndexLines();
  return files_.OpenWrite(encoding_.NameToUtf8(name), reason);
}

std::string EncodedTextFiles::EncodeLine(std::string_view text) const {
  const pc::TextCoding to = encoding_.file();
  if (pass_through_) return std::string(text);
  const ReadLineRecord* origin = nullptr;
  if (auto it = by_text_.find(text); it != by_text_.end()) {
    origin = &lines_[it->second];
  } else if (auto named = by_name_.find(NameKey(text)); named != by_name_.end()) {
    origin = &lines_[named->second];
  }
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
  if (!on_disk_ || name.find(pc::kPlaceholder) == std::string_view::npos) return encoding_.Encode(text, to);
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (quoted) name = name.substr(1, name.size() - 2);
  std::string out = quoted ? "\"" : "";
  out += encoding_.FromUtf8(on_disk_(name), to);
  if (quoted) out += '"';
  out += encoding_.Encode(text.substr(split), to);
  return out;
}

void EncodedTextFiles::AppendEdited(const ReadLineRecord& origin, size_t begin, size_t end, std::string_view text,
                                    std::string& out) const {
  const std::string_view old = std::string_view(origin.shown).substr(begin, end - begin);
  size_t prefix = 0;
  while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
         old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  // Where each code's bytes begin: worked out again for an edited line only.
  const std::vector<uint32_t> starts = encoding_.Decode(origin.bytes, encoding_.file()).starts;
  const std::string_view bytes = origin.bytes;
  out += bytes.substr(starts[begin], starts[begin + prefix] - starts[begin]);
  out += encoding_.Encode(text.substr(prefix, text.size() - prefix - suffix), encoding_.file());
  out += bytes.substr(starts[end - suffix], starts[end] - starts[end - suffix]);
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

bool EncodedTextFiles::CloseAll(std::string* reason) { return files_.CloseAll(reason); }

}  // namespace posix
