#include "host/posix/encoded_text_files.h"

#include <algorithm>

namespace posix {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

// The name, a..z upper-cased: the key under which a written line finds the
// line it was read as, when its text has changed.
std::string NameKey(std::string_view line) {
  size_t first = std::min(line.find_first_not_of(' '), line.size());
  std::string key(line.substr(first, NameEnd(line) - first));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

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
  lines_.reserve(raw.size());
  for (std::string& bytes : raw) {
    ReadLineRecord record;
    record.shown = pass_through_ ? pc::DecodedText{bytes, {}} : encoding_.Decode(bytes, coding);
    record.bytes = std::move(bytes);
    const size_t index = lines_.size();
    by_text_.emplace(record.shown.text, index);
    by_name_.emplace(NameKey(record.shown.text), index);
    lines_.push_back(std::move(record));
  }
  return true;
}

std::string EncodedTextFiles::ReadLine() {
  if (next_ >= lines_.size()) return {};
  const std::string& text = lines_[next_].shown.text;
  return next_++ == 0 ? bom_ + text : text;
}

bool EncodedTextFiles::OpenWrite(std::string_view name, std::string* reason) {
  first_written_ = false;
  return files_.OpenWrite(encoding_.NameToUtf8(name), reason);
}

std::string EncodedTextFiles::EncodeLine(std::string_view text) const {
  const pc::TextCoding to = encoding_.file();
  if (pass_through_) return std::string(text);
  const ReadLineRecord* origin = nullptr;
  if (auto it = by_text_.find(std::string(text)); it != by_text_.end()) {
    origin = &lines_[it->second];
  } else if (auto named = by_name_.find(NameKey(text)); named != by_name_.end()) {
    origin = &lines_[named->second];
  }
  if (!origin) return EncodeNew(text);
  // The name and the rest each keep the bytes they were read as where they
  // are the same before and after the edit: a name written in another case
  // leaves the description's bytes alone.
  const std::string_view old = origin->shown.text;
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
  const std::string_view old = std::string_view(origin.shown.text).substr(begin, end - begin);
  size_t prefix = 0;
  while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
         old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  const std::vector<uint32_t>& starts = origin.shown.starts;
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
