#include "text/encoded_text_files.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "host/posix/dos_name_lookup.h"
#include "pc/description_line.h"
#include "pc/host_call.h"
#include "pc/whole_lines.h"
#include "text/encoded_file_system.h"
#include "text/text_file_lines.h"
#include "text/utf16_text.h"

namespace posix {

namespace {

// A name's bytes read in a code page, as UTF-8; nothing where the page
// leaves a byte undefined.
std::optional<std::string> PageToUtf8(std::string_view bytes, const pc::CodePage& page) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    const unsigned char b = static_cast<unsigned char>(byte);
    const char32_t c = b < 0x80 ? char32_t(b) : page.Character(b);
    if (c == pc::kNoCharacter) return std::nullopt;
    pc::AppendUtf8(out, c);
  }
  return out;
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
// those of the line's description (from code begin on, before any ^D)
// become line breaks, unless one of them stands at its start or end or
// beside a blank, where a no-break space reads as typography rather than
// as lines.
void NoBreakSpacesAsBreaks(std::string_view bytes, const std::vector<uint32_t>& starts, std::string& shown,
                           size_t begin) {
  const size_t end = std::min(shown.find(pc::kPeerTailMark, begin), shown.size());
  if (begin >= end) return;
  std::vector<size_t> joins;
  for (size_t code = begin; code < end; ++code) {
    if (bytes.substr(starts[code], starts[code + 1] - starts[code]) != kNoBreakSpace) continue;
    if (code == begin || code + 1 == end || IsBlank(shown[code - 1]) || IsBlank(shown[code + 1])) return;
    joins.push_back(code);
  }
  for (size_t code : joins) shown[code] = kLineBreak;
}

// The longest common sequence of codes, weighed first by the codes other
// than question marks it keeps and then by the question marks: the text
// around the edits places them, and a question mark keeps a read one's
// bytes only where it falls between the same kept codes, as many as both
// sides hold there. Worked from the ends back, so that of the question
// marks that could keep a read one's bytes the first ones do, on both
// sides. kept: the places in old and text of the codes kept, in order.
bool WeighedAlignment(std::string_view old, std::string_view text, std::vector<std::pair<size_t, size_t>>& kept) {
  enum : uint8_t { kSame, kOldOnly, kNewOnly };
  const size_t n = old.size(), m = text.size();
  std::vector<uint8_t> step((n + 1) * (m + 1));
  std::vector<uint64_t> below(m + 1, 0), row(m + 1, 0);
  auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t j = 0; j < m; ++j) step[at(n, j)] = kNewOnly;
  for (size_t i = n; i-- > 0;) {
    row[m] = 0;
    step[at(i, m)] = kOldOnly;
    for (size_t j = m; j-- > 0;) {
      uint64_t best = row[j + 1];
      uint8_t how = kNewOnly;
      if (below[j] > best) {
        best = below[j];
        how = kOldOnly;
      }
      if (old[i] == text[j]) {
        const uint64_t same = below[j + 1] + (old[i] == pc::kPlaceholder ? 1 : uint64_t{1} << 32);
        if (same >= best) {
          best = same;
          how = kSame;
        }
      }
      row[j] = best;
      step[at(i, j)] = how;
    }
    std::swap(row, below);
  }
  for (size_t i = 0, j = 0; i < n || j < m;) {
    switch (step[at(i, j)]) {
      case kSame: kept.emplace_back(i++, j++); break;
      case kOldOnly: ++i; break;
      default: ++j;
    }
  }
  return true;
}

// The most codes deleted and typed that FewEditsAlignment follows.
constexpr size_t kMostEdits = 1024;

// A longest common sequence of codes found by following the fewest edits
// (Myers' way): for a long line, whose cost grows with its length times
// the edits. False past kMostEdits.
bool FewEditsAlignment(std::string_view old, std::string_view text, std::vector<std::pair<size_t, size_t>>& kept) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(old.size()), m = static_cast<std::ptrdiff_t>(text.size());
  const std::ptrdiff_t most = std::min<std::ptrdiff_t>(n + m, kMostEdits);
  // reach[d] holds, for each diagonal k = x - y from -d to d, the furthest
  // x that d edits reach on it.
  std::vector<std::vector<std::ptrdiff_t>> reach;
  std::vector<std::ptrdiff_t> last;
  for (std::ptrdiff_t d = 0; d <= most; ++d) {
    std::vector<std::ptrdiff_t> now(static_cast<size_t>(2 * d + 1));
    auto before = [&](std::ptrdiff_t k) { return last[static_cast<size_t>(k + d - 1)]; };
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = d == 0                                                 ? 0
                         : k == -d || (k != d && before(k - 1) < before(k + 1)) ? before(k + 1)
                                                                                : before(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && old[static_cast<size_t>(x)] == text[static_cast<size_t>(y)]) ++x, ++y;
      now[static_cast<size_t>(k + d)] = x;
      if (x >= n && y >= m) {
        reach.push_back(std::move(now));
        // Back from the end, edit by edit, taking each run of kept codes.
        std::vector<std::pair<size_t, size_t>> back;
        std::ptrdiff_t at_x = n, at_y = m;
        for (std::ptrdiff_t e = d; e >= 0; --e) {
          const std::ptrdiff_t diagonal = at_x - at_y;
          std::ptrdiff_t from_x = 0, from_y = 0;
          if (e > 0) {
            const std::vector<std::ptrdiff_t>& prior = reach[static_cast<size_t>(e - 1)];
            auto far = [&](std::ptrdiff_t kk) { return prior[static_cast<size_t>(kk + e - 1)]; };
            const bool down = diagonal == -e || (diagonal != e && far(diagonal - 1) < far(diagonal + 1));
            const std::ptrdiff_t prior_k = down ? diagonal + 1 : diagonal - 1;
            const std::ptrdiff_t prior_x = far(prior_k), prior_y = prior_x - prior_k;
            from_x = down ? prior_x : prior_x + 1;
            from_y = down ? prior_y + 1 : prior_y;
            while (at_x > from_x && at_y > from_y)
              back.emplace_back(static_cast<size_t>(--at_x), static_cast<size_t>(--at_y));
            at_x = prior_x;
            at_y = prior_y;
          } else {
            while (at_x > 0 && at_y > 0) back.emplace_back(static_cast<size_t>(--at_x), static_cast<size_t>(--at_y));
          }
        }
        kept.assign(back.rbegin(), back.rend());
        return true;
      }
    }
    reach.push_back(now);
    last = std::move(now);
  }
  return false;
}

}  // namespace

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

FileJudgment JudgeLines(pc::TextFiles& files, bool with_high, bool from_start) {
  FileJudgment judged;
  // The mark is the file's, whichever line the judging starts at.
  judged.bom = !files.AtEnd() && files.HasByteOrderMark();
  bool first = from_start;
  // A line is looked at piece by piece: only its text from its first byte
  // above ASCII on is held for the judging (what comes before is ASCII,
  // which no verdict depends on).
  std::string piece, high;
  while (!files.AtEnd()) {
    // Whole lines as a block where the file gives them so: only those above
    // ASCII are looked at.
    for (std::string_view lines; !first && !(lines = files.PeekLines()).empty();) {
      if (!pc::IsAscii(lines)) {
        std::string_view text, end;
        for (size_t at = 0; pc::NextWholeLine(lines, at, text, end);) {
          if (pc::IsAscii(text)) continue;
          judged.detector.Add(text);
          if (with_high) {
            if (judged.high_text.empty()) judged.high_text.reserve(static_cast<size_t>(files.Length()));
            judged.high_text += text;
            judged.high_text += '\n';
          }
        }
      }
      // Not counted: the judged lines are read again (from the bytes kept,
      // or anew), and numbered from the first again.
      files.SkipLines(lines.size(), 0);
    }
    if (files.AtEnd()) break;
    bool more = files.ReadPieceInto(piece);
    const bool whole = !more;
    bool plain = true;
    high.clear();
    for (;;) {
      if (first) {
        first = false;
        if ((judged.wide = Utf16OrderOf(piece)) != Utf16Order::kNone) {
          // Its lines are held whole, in UTF-8: the bytes need not be kept.
          files.KeepReading(false);
          for (std::string rest; more;) {
            more = files.ReadPieceInto(rest);
            piece += rest;
          }
          const std::string bytes = RestOfFile(files, std::move(piece));
          judged.wide_text = SplitUtf16(std::string_view(bytes).substr(kUtf16MarkSize), judged.wide);
          if (with_high) {
            for (const Utf16Line& wide : judged.wide_text.lines) {
              if (pc::IsAscii(wide.text)) continue;
              judged.high_text += wide.text;
              judged.high_text += '\n';
            }
          }
          return judged;
        }
      }
      if (!whole) {
        if (!high.empty() || !pc::IsAscii(piece)) {
          high += piece;
        } else if (piece.find(pc::kPlaceholder) != std::string::npos) {
          plain = false;
        }
      }
      if (!more) break;
      more = files.ReadPieceInto(piece);
    }
    const std::string& text = whole ? piece : high;
    judged.detector.Add(text);
    if (!whole) judged.long_lines.push_back({plain && high.empty()});
    if (with_high && !pc::IsAscii(text)) {
      if (judged.high_text.empty()) judged.high_text.reserve(static_cast<size_t>(files.Length()));
      judged.high_text += text;
      judged.high_text += '\n';
    }
  }
  return judged;
}

pc::IoStatus EncodedTextFiles::OpenRead(std::string_view name) {
  lines_.clear();
  record_at_ = 0;
  new_heads_.clear();
  // The numbers of this reading's lines follow those of the last: a line
  // written by a number of another reading stands on none of these.
  first_number_ += lines_given_;
  lines_given_ = 0;
  wide_ = Utf16Order::kNone;
  std::vector<Utf16Line>().swap(wide_lines_);
  wide_next_ = 0;
  wide_end_ = {};
  wide_odd_byte_.clear();
  streaming_ = false;
  reopen_failed_ = false;
  reopen_failure_.clear();
  long_lines_.clear();
  next_long_ = 0;
  passing_ = false;
  name_ = encoding_.NameToUtf8(name);
  // The reading the run's encoding was judged by goes on.
  if (!judged_.name.empty() && judged_.name == name_) {
    if (judged_.unopened) {
      pc::IoStatus failed = pc::IoStatus::Failure(std::move(judged_.failure));
      judged_ = FileJudgment{};
      loading_ = false;
      return failed;
    }
    loading_ = true;
    return {};
  }
  judged_ = FileJudgment{};
  pc::IoStatus opened = files_.OpenRead(name_);
  loading_ = opened.ok();
  return opened;
}

void EncodedTextFiles::Load() {
  if (!loading_) return;
  loading_ = false;
  pending_ = false;
  if (judged_.name.empty()) {
    // Not judged before the run: the lines of ASCII that come first need
    // no verdict, and go on as they are read; the rest of the file is
    // judged at the first line that needs one (Settle). A UTF-16 file, a
    // first line that the block does not hold whole, or a directory where
    // an ASCII name shows as an alias (every line then needs its name
    // matched) is judged whole.
    const std::string_view first = files_.PeekLines();
    if (!first.empty() && Utf16OrderOf(first) == Utf16Order::kNone) {
      ListDirectory();
      if (!ascii_renamed_) {
        pending_ = true;
        encoding_.set_file(files_.HasByteOrderMark() ? pc::TextCoding{} : plain_);
        streaming_ = true;
        return;
      }
    }
    files_.KeepReading(true);
  }
  FileJudgment judged = judged_.name.empty() ? JudgeLines(files_, false) : std::move(judged_);
  judged_ = FileJudgment{};
  encoding_.set_file(judged.Coding(chosen_, plain_));
  if ((wide_ = judged.wide) != Utf16Order::kNone) {
    wide_lines_ = std::move(judged.wide_text.lines);
    wide_odd_byte_ = std::move(judged.wide_text.odd_byte);
    ListDirectory();
    streaming_ = true;
    return;
  }
  long_lines_ = std::move(judged.long_lines);
  ListDirectory();
  // From the bytes the judging kept; where they could not be kept, the
  // file is read again.
  pc::IoStatus reopened;
  if (!files_.ReadAgain() && !(reopened = files_.OpenRead(name_))) {
    reopen_failed_ = true;
    reopen_failure_ = reopened.reason();
    return;
  }
  streaming_ = true;
}

bool EncodedTextFiles::NextIsPlain() {
  const std::string_view lines = files_.PeekLines();
  std::string_view text, end;
  size_t at = 0;
  if (!pc::NextWholeLine(lines, at, text, end)) return false;
  return IsPlainText(text);
}

void EncodedTextFiles::Settle() {
  if (!pending_) return;
  pending_ = false;
  if (files_.AtEnd()) return;
  // The rest of the file is judged from the bytes kept as it is read, and
  // then handed on from them: the file is still read once.
  const bool kept = files_.KeepReading(true);
  FileJudgment rest = JudgeLines(files_, false, false);
  encoding_.set_file(rest.Coding(chosen_, plain_));
  long_lines_ = std::move(rest.long_lines);
  next_long_ = 0;
  if (!kept || !files_.ReadAgain()) {
    // What was not kept cannot be handed on: the file is not read as a part.
    reopen_failed_ = true;
    const pc::IoStatus status = files_.ReadStatus();
    reopen_failure_ = status ? name_ + " is too large for the memory free" : status.reason();
  }
}

bool EncodedTextFiles::SourceAtEnd() {
  return wide_ != Utf16Order::kNone ? wide_next_ >= wide_lines_.size() : files_.AtEnd();
}

bool EncodedTextFiles::ReadPieceInto(std::string& piece) {
  Load();
  if (wide_ != Utf16Order::kNone || !streaming_) {  // a UTF-16 file's lines are held whole
    ReadLineInto(piece);
    return false;
  }
  if (!passing_) {
    piece.clear();
    if (pending_ && !NextIsPlain()) Settle();
    if (reopen_failed_ || files_.AtEnd()) return false;
    if (!files_.ReadPieceInto(piece)) {
      Present(piece);
      return false;
    }
    // A line longer than a block: one of ASCII without a question mark (as
    // the judging found it, and its name shown as it is) goes on in its
    // pieces; any other is gathered.
    const bool plain = next_long_ < long_lines_.size() && long_lines_[next_long_].plain && !ascii_renamed_;
    ++next_long_;
    if (!plain) {
      GatherRest(piece);
      Present(piece);
      return false;
    }
    ++lines_given_;  // handed on as it is: no bytes of its own are held
    passing_ = true;
  } else {
    passing_ = files_.ReadPieceInto(piece);
  }
  // The file judged had the line as ASCII; one that holds more now was
  // changed between the two readings, and is not read as it stands.
  if (!reopen_failed_ && !IsPlainText(piece)) {
    reopen_failed_ = true;
    reopen_failure_ = name_ + " changed while it was read";
  }
  return passing_;
}

void EncodedTextFiles::GatherRest(std::string& line) {
  // Room for the rest of the file at once (only what is written takes
  // memory), so that the line is never moved while it grows.
  line.reserve(static_cast<size_t>(files_.Length()) + 1);
  for (std::string piece; files_.ReadPieceInto(piece);) line += piece;
}

std::string EncodedTextFiles::ReadLine() {
  std::string line;
  ReadLineInto(line);
  return line;
}

void EncodedTextFiles::ReadLineInto(std::string& line) {
  Load();
  line.clear();
  if (!streaming_ || SourceAtEnd()) return;
  if (pending_ && !NextIsPlain()) Settle();
  if (reopen_failed_) return;
  if (wide_ != Utf16Order::kNone) {
    Utf16Line& next = wide_lines_[wide_next_++];
    line = std::move(next.text);
    wide_end_ = next.end;
  } else if (files_.ReadPieceInto(line)) {
    // Read into the caller's buffer: a line as long as the file is held once.
    ++next_long_;
    GatherRest(line);
  }
  Present(line);
}

void EncodedTextFiles::Present(std::string& line) {
  const pc::LineNumber number = NextLineNumber();
  ++lines_given_;
  // ASCII is the same in every encoding, and a line of it is its own text,
  // unless its name shows as an alias.
  if (!ascii_renamed_ && IsPlainText(line)) return;
  pc::TextCoding coding = encoding_.file();
  bool renamed = false;
  std::string shown = ShowLine(line, coding, renamed);
  // Only a placeholder stands for bytes that its text cannot give back; a
  // line with a question mark of its own is held too, so that it keeps it,
  // and so is one read in another encoding or shown under another name.
  if (renamed || coding != encoding_.file() || shown.find(pc::kPlaceholder) != std::string::npos) {
    lines_.push_back({std::move(line), shown, coding, number});
  }
  line = std::move(shown);
}

void EncodedTextFiles::set_file_system(EncodedFileSystem& files) {
  names_ = &files;
  on_disk_ = [&files](std::string_view name) { return files.OnDisk(name); };
}

void EncodedTextFiles::ListDirectory() {
  listed_.reset();
  forms_listed_ = false;
  forms_taken_.clear();
  disk_forms_.clear();
  missing_forms_.clear();
  ascii_renamed_ = false;
  if (!names_) return;
  const size_t slash = name_.rfind('/');
  if (slash == std::string::npos) listed_ = names_->Listed();
  if (!listed_) listed_ = ReadNameList(slash == std::string::npos ? "." : name_.substr(0, slash + 1));
  if (listed_) ascii_renamed_ = names_->ShowsAsciiOtherwise(*listed_);
}

void EncodedTextFiles::ListForms() {
  if (forms_listed_ || !listed_) return;
  forms_listed_ = true;
  for (const std::string& name : listed_->names()) {
    std::string form = names_->Shown(name);
    forms_taken_.insert(form);
    disk_forms_.insert(std::move(form));
  }
}

std::optional<EncodedTextFiles::Match> EncodedTextFiles::Resolve(std::string_view name) const {
  if (!listed_ || name.empty()) return std::nullopt;
  auto find = [&](std::string_view candidate) -> const std::string* {
    size_t found = listed_->Find(candidate);
    if (found == NameList::kNone) found = listed_->FindWithoutCase(candidate);
    return found == NameList::kNone ? nullptr : &listed_->names()[found];
  };
  const pc::TextCoding file = encoding_.file();
  // A UTF-16 file's lines are UTF-8 whatever their names.
  if (wide_ != Utf16Order::kNone) {
    const std::string* disk = find(name);
    return disk ? std::optional<Match>(Match{disk, file}) : std::nullopt;
  }
  const bool ascii = pc::IsAscii(name);
  if (const std::string* disk = find(name)) {
    // The bytes themselves: UTF-8 where they are UTF-8, else a code page's.
    const pc::TextCoding coding = ascii                        ? file
                                  : pc::HighBytesAreUtf8(name) ? pc::TextCoding{}
                                  : file.utf8()                ? chosen_
                                                               : file;
    return Match{disk, coding};
  }
  if (ascii) return std::nullopt;
  static constexpr int kPages[] = {437, 850, 852, 866, 1250, 1251, 1252};
  std::vector<const pc::CodePage*> pages;
  for (const pc::CodePage* page : {file.page, chosen_.page}) {
    if (page) pages.push_back(page);
  }
  for (int number : kPages) pages.push_back(pc::CodePage::Standard(number));
  for (size_t i = 0; i < pages.size(); ++i) {
    const pc::CodePage* page = pages[i];
    if (!page || std::find(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(i), page) !=
                     pages.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    if (const std::optional<std::string> utf8 = PageToUtf8(name, *page)) {
      if (const std::string* disk = find(*utf8)) return Match{disk, pc::TextCoding{page}};
    }
  }
  return std::nullopt;
}

std::string EncodedTextFiles::FormOfMissing(std::string_view name, const std::string& plain) {
  if (auto it = missing_forms_.find(std::string(name)); it != missing_forms_.end()) return it->second;
  ListForms();
  // A name whose text gives its bytes back needs a form of its own only
  // where it would read as an entry's; any other, where any name shows so.
  const bool exact = IsPlainText(name);
  std::string form = plain;
  if (exact && !disk_forms_.count(form)) {
    forms_taken_.insert(form);
    missing_forms_.emplace(std::string(name), form);
    return form;
  }
  for (int n = 1; forms_taken_.count(form); ++n) form = AliasOf(plain, n);
  forms_taken_.insert(form);
  missing_forms_.emplace(std::string(name), form);
  return form;
}

std::string EncodedTextFiles::ShowLine(std::string_view bytes, pc::TextCoding& coding, bool& renamed) {
  const pc::TextCoding file = encoding_.file();
  const pc::LineName line_name = pc::NameOfLine(bytes);
  const size_t split = line_name.head_end;
  const std::string_view name = line_name.Of(bytes);
  const size_t name_at = line_name.begin;
  const std::string plain = encoding_.Decode(name, file, false).text;
  std::string form;
  if (const std::optional<Match> match = Resolve(name)) {
    coding = match->coding;
    form = names_->Shown(*match->disk);
    // The line's own case of the entry's form: no two entries' forms differ
    // only in case, and a save in Quill's layout writes the name as on disk.
    std::string own = coding == file ? plain : encoding_.Decode(name, coding, false).text;
    if (FoldedForm(own) == FoldedForm(form)) form = std::move(own);
  } else {
    coding = file;
    form = name.empty() ? plain : FormOfMissing(name, plain);
  }
  renamed = form != plain;
  std::string shown(bytes.substr(0, name_at));
  shown += form;
  shown += bytes.substr(name_at + name.size(), split - name_at - name.size());  // a closing quote
  // The rest after the name; in UTF-8, no-break spaces may join lines.
  const std::string_view rest = bytes.substr(split);
  const bool joins = coding.utf8() && rest.find(kNoBreakSpace) != std::string_view::npos;
  pc::DecodedText decoded = encoding_.Decode(rest, coding, joins);
  // The line-break code stands for nothing else: a character that the
  // display page shows at it is held as a placeholder.
  std::replace(shown.begin(), shown.end(), kLineBreak, pc::kPlaceholder);
  std::replace(decoded.text.begin(), decoded.text.end(), kLineBreak, pc::kPlaceholder);
  if (joins) NoBreakSpacesAsBreaks(rest, decoded.starts, decoded.text, 1);
  shown += decoded.text;
  return shown;
}

pc::WholeLines EncodedTextFiles::PeekWholeLines() {
  Load();
  // An ASCII name that shows as an alias is no longer its own text.
  if (!streaming_ || wide_ != Utf16Order::kNone || passing_ || ascii_renamed_ || reopen_failed_) return {};
  pc::WholeLines lines = files_.PeekWholeLines();
  // Only lines with the file's own index of their ends go as a block: the
  // block reader gives every block so.
  if (lines.ends == nullptr) return {};
  // The file's own index says where the plain lines end.
  const size_t plain = lines.plain != pc::WholeLines::kUnknownPlain ? lines.plain : PlainLinesEnd(lines.bytes);
  if (plain < lines.bytes.size()) {
    lines.bytes = lines.bytes.substr(0, plain);
    lines.count = static_cast<size_t>(
        std::lower_bound(lines.ends, lines.ends + lines.count, static_cast<uint32_t>((lines.origin + plain) << 2)) -
        lines.ends);
  }
  lines.plain = lines.bytes.size();
  return lines;
}

void EncodedTextFiles::SkipLines(size_t bytes, size_t lines) {
  files_.SkipLines(bytes, lines);
  lines_given_ += lines;
}

bool EncodedTextFiles::AtEnd() {
  Load();
  return !streaming_ || SourceAtEnd();
}

std::string_view EncodedTextFiles::LastLineEnd() {
  if (!streaming_) return {};
  return wide_ != Utf16Order::kNone ? wide_end_ : files_.LastLineEnd();
}

std::string EncodedTextFiles::EndMarkAndAfter() {
  Load();
  // A UTF-16 file has no end mark: its text is all lines.
  return streaming_ && wide_ == Utf16Order::kNone ? files_.EndMarkAndAfter() : std::string();
}

pc::IoStatus EncodedTextFiles::ReadStatus() {
  Load();
  if (reopen_failed_) return pc::IoStatus::Failure(reopen_failure_);
  return files_.ReadStatus();
}

pc::LineNumber EncodedTextFiles::NextLineNumber() { return first_number_ + lines_given_ - (passing_ ? 1 : 0); }

const EncodedTextFiles::ReadLineRecord* EncodedTextFiles::RecordOf(pc::LineNumber origin) {
  if (origin == pc::kNewLine || origin < first_number_ || lines_.empty()) return nullptr;
  // Lines are mostly written in the order they were read: the one after
  // the last found first.
  if (record_at_ >= lines_.size() || lines_[record_at_].number != origin) {
    const size_t at = FirstHeldFrom(origin);
    if (at == lines_.size() || lines_[at].number != origin) return nullptr;
    record_at_ = at;
  }
  return &lines_[record_at_++];
}

size_t EncodedTextFiles::FirstHeldFrom(pc::LineNumber first) const {
  const auto it = std::lower_bound(lines_.begin(), lines_.end(), first,
                                   [](const ReadLineRecord& line, pc::LineNumber n) { return line.number < n; });
  return static_cast<size_t>(it - lines_.begin());
}

bool EncodedTextFiles::HeldAmong(pc::LineNumber first, uint64_t count) const {
  const size_t at = FirstHeldFrom(first);
  return at != lines_.size() && lines_[at].number - first < count;
}

pc::IoStatus EncodedTextFiles::OpenWrite(std::string_view name) {
  Load();
  Settle();
  first_written_ = false;
  writing_pieces_ = false;
  std::string().swap(gathered_);
  new_heads_.clear();
  ascii_names_as_they_are_ = !on_disk_ || (names_ && names_->AsciiFormsAreTheirNames());
  pc::IoStatus opened = files_.OpenWrite(encoding_.NameToUtf8(name));
  writing_ = opened.ok();
  return opened;
}

std::string EncodedTextFiles::BytesOf(std::string_view text, pc::LineNumber origin) {
  Load();
  Settle();
  ascii_names_as_they_are_ = !on_disk_ || (names_ && names_->AsciiFormsAreTheirNames());
  std::string bytes;
  EncodeLine(text, origin, bytes);
  return bytes;
}

void EncodedTextFiles::Adopt(std::string bytes, std::string shown) {
  adopted_.insert_or_assign(std::move(shown), std::move(bytes));
}

void EncodedTextFiles::EncodeLine(std::string_view text, pc::LineNumber origin, std::string& out) {
  // Written as read: the bytes it was read as.
  const ReadLineRecord* read = RecordOf(origin);
  if (read && text == read->shown) {
    out += read->bytes;
    return;
  }
  if (!adopted_.empty()) {
    if (const auto it = adopted_.find(text); it != adopted_.end()) {
      out += it->second;
      return;
    }
  }
  // Without a line read behind it that its text does not give back, the
  // text is its own bytes: every code decoded from the file encodes back
  // to what it was read from.
  if (!read) {
    EncodeNew(text, out);
    return;
  }
  // The name and the rest each keep the bytes they were read as where they
  // are the same before and after the edit: a name written in another case
  // leaves the description's bytes alone.
  const std::string_view old = read->shown;
  const size_t old_split = pc::NameOfLine(old).head_end, new_split = pc::NameOfLine(text).head_end;
  const size_t byte_split = pc::NameOfLine(read->bytes).head_end;
  if (old.substr(0, old_split) == text.substr(0, new_split)) {
    out.append(read->bytes, 0, byte_split);
  } else {
    AppendName(text.substr(0, new_split), read->coding, out);
  }
  AppendEdited(*read, byte_split, old.substr(old_split), text.substr(new_split), out);
}

void EncodedTextFiles::AppendName(std::string_view head, pc::TextCoding to, std::string& out) const {
  const pc::LineName name = pc::NameOfLine(head);
  out += head.substr(0, name.begin);
  if (!on_disk_) {
    encoding_.EncodeInto(name.Of(head), to, out);
  } else {
    // A name on disk that is no UTF-8 is taken as the bytes it is.
    const std::string disk = on_disk_(name.Of(head));
    out += !to.utf8() && !pc::HighBytesAreUtf8(disk) ? disk : encoding_.FromUtf8(disk, to);
  }
  out += head.substr(name.end);
}

pc::TextCoding EncodedTextFiles::NewLineCoding(std::string_view head) const {
  pc::TextCoding to = encoding_.file();
  // A name that the file's code page cannot hold is written in UTF-8, and
  // its line with it: in the page it would match no file when read again.
  if (on_disk_ && !to.utf8()) {
    const std::string disk = on_disk_(pc::NameOfLine(head).Of(head));
    if (!pc::IsAscii(disk) && pc::HighBytesAreUtf8(disk) &&
        encoding_.FromUtf8(disk, to).find(pc::kPlaceholder) != std::string::npos)
      to = pc::TextCoding{};
  }
  return to;
}

const EncodedTextFiles::NewHead& EncodedTextFiles::NewHeadOf(std::string_view head) {
  if (const auto it = new_heads_.find(head); it != new_heads_.end()) return it->second;
  NewHead made{NewLineCoding(head), {}};
  AppendName(head, made.coding, made.bytes);
  // Names are few, new lines' heads many at most: only so many are kept.
  constexpr size_t kHeadsKept = 4096;
  if (new_heads_.size() >= kHeadsKept) new_heads_.clear();
  return new_heads_.emplace(std::string(head), std::move(made)).first->second;
}

void EncodedTextFiles::EncodeNew(std::string_view text, std::string& out) {
  const size_t split = pc::NameOfLine(text).head_end;
  const NewHead& head = NewHeadOf(text.substr(0, split));
  out += head.bytes;
  AppendText(text.substr(split), head.coding, out);
}

void EncodedTextFiles::AppendEdited(const ReadLineRecord& origin, size_t byte_begin, std::string_view old,
                                    std::string_view text, std::string& out) const {
  // A save drops a description's trailing blanks: blanks the read line
  // ends with and the text does not are left out of the comparison, so
  // that what comes before them still counts as unchanged.
  size_t end = old.size();
  size_t old_blanks = 0, new_blanks = 0;
  while (old_blanks < end && old[end - 1 - old_blanks] == ' ') ++old_blanks;
  while (new_blanks < text.size() && text[text.size() - 1 - new_blanks] == ' ') ++new_blanks;
  if (old_blanks > new_blanks) end -= old_blanks - new_blanks;
  const auto [prefix, suffix] = SameEnds(old.substr(0, end), text);
  // Where each code's bytes begin: worked out again for an edited line only.
  const std::string_view bytes = std::string_view(origin.bytes).substr(byte_begin);
  const std::vector<uint32_t> starts = encoding_.Decode(bytes, origin.coding).starts;
  out += bytes.substr(0, starts[prefix]);
  AppendAligned(bytes, starts, prefix, old.substr(prefix, end - suffix - prefix),
                text.substr(prefix, text.size() - prefix - suffix), origin.coding, out);
  out += bytes.substr(starts[end - suffix], starts[end] - starts[end - suffix]);
}

void EncodedTextFiles::AppendAligned(std::string_view bytes, const std::vector<uint32_t>& starts, size_t first,
                                     std::string_view old, std::string_view text, pc::TextCoding to,
                                     std::string& out) const {
  // Without a question mark on both sides no placeholder can be kept, and
  // every other code encodes back to its bytes.
  std::vector<std::pair<size_t, size_t>> kept;
  if (old.find(pc::kPlaceholder) == std::string_view::npos || text.find(pc::kPlaceholder) == std::string_view::npos ||
      !(old.size() * text.size() <= kAlignedCodes ? WeighedAlignment(old, text, kept)
                                                  : FewEditsAlignment(old, text, kept))) {
    AppendText(text, to, out);
    return;
  }
  // Codes kept go out as the bytes they were read as; the rest as typed.
  size_t typed = 0;
  for (const auto& [i, j] : kept) {
    AppendText(text.substr(typed, j - typed), to, out);
    out += bytes.substr(starts[first + i], starts[first + i + 1] - starts[first + i]);
    typed = j + 1;
  }
  AppendText(text.substr(typed), to, out);
}

void EncodedTextFiles::AppendText(std::string_view text, pc::TextCoding to, std::string& out) const {
  // A line break is a UTF-8 file's no-break space; no other file holds
  // one, and a line never holds a line end.
  const std::string_view join = to.utf8() ? kNoBreakSpace : std::string_view(&pc::kPlaceholder, 1);
  for (size_t at = 0; at <= text.size();) {
    const size_t next = std::min(text.find(kLineBreak, at), text.size());
    encoding_.EncodeInto(text.substr(at, next - at), to, out);
    if (next < text.size()) out += join;
    at = next + 1;
  }
}

void EncodedTextFiles::WideStart(std::string& out) {
  // A UTF-16 file always has its mark, before whatever comes first.
  if (!first_written_) out += Utf16Mark(wide_);
  first_written_ = true;
}

bool EncodedTextFiles::IsOwnBytes(std::string_view text, pc::LineNumber origin) {
  return ascii_names_as_they_are_ && adopted_.empty() && pc::IsAscii(text) &&
         text.find(kLineBreak) == std::string_view::npos && !RecordOf(origin);
}

pc::IoStatus EncodedTextFiles::WriteLine(std::string_view text, std::string_view end, pc::LineNumber origin) {
  // Most lines of most files: handed on as they are, never copied here.
  if (wide_ == Utf16Order::kNone && IsOwnBytes(text, origin)) return files_.WriteLine(text, end, origin);
  encoded_.clear();
  EncodeLine(text, origin, encoded_);
  if (wide_ == Utf16Order::kNone) return files_.WriteLine(encoded_, end, origin);
  wide_text_.clear();
  WideStart(wide_text_);
  AppendUtf16(encoded_, wide_, wide_text_);
  wide_line_end_.clear();
  AppendWidened(end, wide_, wide_line_end_);
  return files_.WriteLine(wide_text_, wide_line_end_, origin);
}

pc::IoStatus EncodedTextFiles::WriteLinePiece(std::string_view piece, bool more, std::string_view end,
                                              pc::LineNumber origin) {
  if (writing_pieces_) {
    writing_pieces_ = more;
    encoded_.clear();
    AppendText(piece, pieces_coding_, encoded_);
    return files_.WriteLinePiece(encoded_, more, end, origin);
  }
  if (!more && gathered_.empty()) return WriteLine(piece, end, origin);
  if (more && gathered_.empty() && wide_ == Utf16Order::kNone && adopted_.empty() && !RecordOf(origin)) {
    // The first piece holds the name (a longer one is no file's): a line
    // that no line read stands behind is encoded code by code, so piece by
    // piece alike.
    const pc::LineName name = pc::NameOfLine(piece);
    if (name.end > name.begin && name.head_end < piece.size()) {
      writing_pieces_ = true;
      const NewHead& head = NewHeadOf(piece.substr(0, name.head_end));
      pieces_coding_ = head.coding;
      encoded_ = head.bytes;
      AppendText(piece.substr(name.head_end), pieces_coding_, encoded_);
      return files_.WriteLinePiece(encoded_, true, end, origin);
    }
  }
  return TextFiles::WriteLinePiece(piece, more, end, origin);  // gathered, then written whole
}

pc::IoStatus EncodedTextFiles::WriteWholeLines(std::string_view lines, pc::LineNumber first) {
  // No line of them can hold more lines than it has bytes.
  if (wide_ == Utf16Order::kNone && ascii_names_as_they_are_ && adopted_.empty() && pc::IsAscii(lines) &&
      !HeldAmong(first, lines.size()))
    return files_.WriteWholeLines(lines, first);
  return TextFiles::WriteWholeLines(lines, first);
}

pc::IoStatus EncodedTextFiles::WriteBytes(std::string_view bytes) {
  if (wide_ == Utf16Order::kNone) return files_.WriteBytes(bytes);
  // Line ends and Total Commander's tail: the same characters in UTF-16.
  wide_text_.clear();
  WideStart(wide_text_);
  AppendWidened(bytes, wide_, wide_text_);
  return files_.WriteBytes(wide_text_);
}

pc::IoStatus EncodedTextFiles::CloseAll() {
  if (pending_ && !files_.AtEnd()) {
    // A file closed before its end still has its encoding, for the lines
    // written by it: the rest is judged on its way out.
    const FileJudgment rest = JudgeLines(files_, false, false);
    encoding_.set_file(rest.Coding(chosen_, plain_));
  }
  loading_ = streaming_ = pending_ = false;  // a file closed unread: its lines stay unknown
  // A UTF-16 file's odd last byte stays at its end.
  const bool odd_byte = writing_ && first_written_ && !wide_odd_byte_.empty();
  writing_ = false;
  if (odd_byte) (void)files_.WriteBytes(wide_odd_byte_);  // a failure fails the close
  std::string().swap(encoded_);
  std::string().swap(wide_text_);
  return files_.CloseAll();
}

}  // namespace posix
