/*
 * Converts text between a file's bytes, either UTF-8 or a code page, and one-byte display codes,
 * with the Unicode character as the step between. The display page is settled first: the
 * characters above ASCII are gathered, a page that holds them is picked or built, and codes wanted
 * for other uses may then be cleared of text. A TextEncoding keeps that page and the file's
 * coding, and decoding, encoding and typed keys all go through them. Characters with no code on
 * the receiving side become a placeholder, so that conversion does not restore them.
 */
#include "text/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "pc/type_ahead.h"
#include "text/cp437.h"

namespace pc {

namespace {

constexpr uint8_t kCutMark = 0xAF;  // » of code page 437: the listing's mark for a cut name
constexpr int kFirstLineGraphic = 0xB0, kLastLineGraphic = 0xDF;

bool IsLineGraphic(int code) { return code >= kFirstLineGraphic && code <= kLastLineGraphic; }

// How readily a code's character gives its place up, least missed first:
// none at all; a lone accent or the soft hyphen, which nobody types; a
// symbol; a letter.
int GiveUpRank(char32_t c) {
  // The order of the tests matters: the accents and the soft hyphen lie inside 0xA0 to 0xBF and
  // would otherwise count as symbols. 0xD7 and 0xF7 are the multiplication and division signs,
  // which sit among the Latin-1 letters.
  if (c == kNoCharacter) return 0;
  if (c == 0xA8 || c == 0xAD || c == 0xAF || c == 0xB4 || c == 0xB8 || (c >= 0x2B0 && c <= 0x2FF)) return 1;
  if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || c >= 0x2000) return 2;
  return 3;
}

}  // namespace

bool IsAscii(std::string_view bytes) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const char* data = bytes.data();
  size_t pos = 0;
  // Gathers the bits of the words and bytes left after the 32-byte blocks, so one test at the end
  // serves them all. A single byte lands in the lowest eight bits, where the mask also has its
  // 0x80.
  uint64_t high = 0;
  for (; pos + 32 <= bytes.size(); pos += 32) {
    uint64_t words[4];
    std::memcpy(words, data + pos, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) return false;
  }
  for (; pos + 8 <= bytes.size(); pos += 8) {
    uint64_t word;
    std::memcpy(&word, data + pos, 8);
    high |= word;
  }
  for (; pos < bytes.size(); ++pos) high |= static_cast<unsigned char>(data[pos]);
  return (high & kHighBits) == 0;
}

bool HighBytesAreUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      // A run of ASCII is passed over eight bytes at a time.
      uint64_t word;
      // The length is tested before the copy, so no word is read past the end; memcpy allows a
      // start at any alignment.
      while (pos + 8 <= bytes.size() &&
             (std::memcpy(&word, bytes.data() + pos, 8), (word & 0x8080808080808080ull) == 0))
        pos += 8;
      if (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
      continue;
    }
    char32_t c;
    size_t length = DecodeUtf8(bytes, pos, c);
    // Length 0 means the text ends inside a character. A bad byte comes back as U+FFFD with length
    // 1, while a U+FFFD really written in the text takes three bytes and passes.
    if (length == 0 || (c == 0xFFFD && length == 1)) return false;
    pos += length;
  }
  return true;
}

void CollectNonAscii(std::string_view utf8, std::vector<char32_t>& out) {
  // Starting from what out already holds lets several texts be gathered by repeated calls without
  // duplicates. The order of first appearance is kept, and DisplayPageFor gives out free codes in
  // that order.
  std::unordered_set<char32_t> seen(out.begin(), out.end());
  size_t pos = 0;
  while (pos < utf8.size()) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c;
    size_t length = DecodeUtf8(utf8, pos, c);
    if (length == 0) break;
    pos += length;
    if (c != 0xFFFD && seen.insert(c).second) out.push_back(c);
  }
}

bool TakesOneCell(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  // Combining marks, and the wide and fullwidth forms, as wcwidth has them.
  static constexpr Range kNotOneCell[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0E31, 0x0E31},
      {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1100, 0x115F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
      {0x20D0, 0x20FF}, {0x231A, 0x231B}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xD800, 0xDFFF}, {0xF900, 0xFAFF},   {0xFE00, 0xFE0F},
      {0xFE20, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
  };
  // ASCII gets false here too, so the question is only meaningful for characters above it.
  if (c < 0xA0 || c > 0x10FFFF) return false;
  for (const Range& r : kNotOneCell)
    if (c >= r.first && c <= r.last) return false;
  return true;
}

TextEncoding::TextEncoding(std::shared_ptr<const CodePage> display, TextCoding file)
    : display_(std::move(display)), file_(file), display_codes_(0x10000, -1) {
  for (int code = 0x80; code < 0x100; ++code) {
    char32_t c = display_->Character(static_cast<uint8_t>(code));
    // The first code wins where two hold the same character. An entry of -1 means no code from
    // 0x80 up shows it, and characters beyond U+FFFF have no entry.
    if (c < display_codes_.size() && display_codes_[c] < 0) display_codes_[c] = static_cast<int16_t>(code);
  }
}

// Gives one display byte for each character. With starts set, entry i is the offset where
// character i began, and a last entry holds the total length: the bytes 61 C3 A9 in UTF-8 give 0,
// 1, 3, so character i spans starts[i] to starts[i + 1].
DecodedText TextEncoding::Decode(std::string_view bytes, TextCoding from, bool starts) const {
  DecodedText out;
  out.text.reserve(bytes.size());
  if (starts) out.starts.reserve(bytes.size() + 1);
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (starts) out.starts.push_back(static_cast<uint32_t>(pos));
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      out.text.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    char32_t c;
    size_t length = 1;
    if (from.utf8()) {
      length = DecodeUtf8(bytes, pos, c);
      if (length == 0) {
        length = bytes.size() - pos;  // cut inside its last character: a placeholder for it
        c = kNoCharacter;
      }
      if (c == 0xFFFD && length == 1) c = kNoCharacter;
    } else {
      c = from.page->Character(b);
    }
    pos += length;
    // When the file uses the very page on display, the byte is kept as it is, even where the page
    // has no character for it.
    int code = from.page == display_.get() ? b : c == kNoCharacter ? -1 : DisplayCode(c);
    out.text.push_back(code < 0 ? kPlaceholder : static_cast<char>(code));
  }
  if (starts) out.starts.push_back(static_cast<uint32_t>(pos));
  return out;
}

std::string TextEncoding::Encode(std::string_view text, TextCoding to) const {
  std::string out;
  out.reserve(text.size());
  EncodeInto(text, to, out);
  return out;
}

// Appends to out without clearing it. Other bytes go by way of their character: 0x82 on a 437
// display is é, which becomes C3 A9 in UTF-8 and E9 in page 1252.
void TextEncoding::EncodeInto(std::string_view text, TextCoding to, std::string& out) const {
  // ASCII is the same in every encoding.
  if (IsAscii(text) || to.page == display_.get()) {
    out += text;
    return;
  }
  for (char ch : text) {
    const unsigned char code = static_cast<unsigned char>(ch);
    if (code < 0x80) {
      out.push_back(ch);
      continue;
    }
    const char32_t c = display_->Character(code);
    if (to.utf8()) {
      AppendUtf8(out, c);
      continue;
    }
    int byte = to.page->HighCode(c);
    out.push_back(byte < 0 ? kPlaceholder : static_cast<char>(byte));
  }
}

// Goes straight from character to file byte, not through the display page, so a character the
// display lacks is still kept if the file's page has it.
std::string TextEncoding::FromUtf8(std::string_view utf8, TextCoding to) const {
  if (to.utf8()) return std::string(utf8);
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    size_t length = DecodeUtf8(utf8, pos, c);
    if (length == 0) {
      length = utf8.size() - pos;  // cut inside its last character
      c = kNoCharacter;
    }
    pos += length;
    int byte = c < 0x80 ? static_cast<int>(c) : to.page->HighCode(c);
    out.push_back(byte < 0 ? kPlaceholder : static_cast<char>(byte));
  }
  return out;
}

// Tells whether a display code can be written in this coding without turning into the placeholder.
bool TextEncoding::Holds(TextCoding coding, uint8_t code) const {
  if (code < 0x80 || coding.utf8() || coding.page == display_.get()) return true;
  return coding.page->HighCode(display_->Character(code)) >= 0;
}

int TextEncoding::TypedCode(char32_t c) const {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  int code = display_->HighCode(c);
  if (code < 0) {
    // The glyph of a control code stands for that byte only where the file
    // holds the display page's own bytes.
    // (A page built on the file's own keeps the control codes' glyphs.)
    if (!file_.page || file_.page->number() != display_->number() || c < 0x80) return -1;
    // Starts at 1 because TypedKey takes only codes above 0 as typed.
    for (int low = 1; low < 0x20; ++low)
      if (display_->Character(static_cast<uint8_t>(low)) == c) return low;
    if (display_->Character(0x7F) == c) return 0x7F;
    return -1;
  }
  // A character the display shows but the file cannot store is turned down here, before it could
  // be saved as a placeholder.
  return Holds(file_, static_cast<uint8_t>(code)) ? code : -1;
}

uint8_t TextEncoding::CutMark() const {
  constexpr uint8_t kTriangle = 0x10;
  // Looked up because pages differ: 866 has a Cyrillic letter at 0xAF and no », so the control
  // code's glyph is used there.
  int code = display_->HighCode(U'\u00BB');
  return code >= 0 ? static_cast<uint8_t>(code) : kTriangle;
}

std::shared_ptr<const CodePage> DisplayPageFor(TextCoding file, const std::vector<char32_t>& characters) {
  // The standard pages live for the whole run; a shared pointer that owns nothing.
  auto standard = [](int number) {
    // The address stays the one Standard gives, which is how Decode and EncodeInto recognise a
    // file already in the display page.
    return std::shared_ptr<const CodePage>(std::shared_ptr<void>(), CodePage::Standard(number));
  };
  if (!file.utf8()) {
    switch (file.page->number()) {
      // Each Windows page is shown in the PC page for the same script. The characters are not
      // consulted for a code page file.
      case 1250: return standard(852);
      case 1251: return standard(866);
      case 1252: return standard(850);
      default: return standard(file.page->number());
    }
  }
  static constexpr int kPcPages[] = {437, 850, 852, 866};
  const CodePage* best = nullptr;
  size_t best_held = 0;
  for (int number : kPcPages) {
    const CodePage* page = CodePage::Standard(number);
    size_t held = static_cast<size_t>(
        std::count_if(characters.begin(), characters.end(), [&](char32_t c) { return page->HighCode(c) >= 0; }));
    // With no characters, 0 equals 0 and 437 is taken at once. Otherwise the first page that holds
    // them all wins; failing that, the one holding most, the earlier on a tie: 3, 4, 4 and 1 held
    // out of 5 gives 850.
    if (held == characters.size()) return standard(number);
    if (!best || held > best_held) {
      best = page;
      best_held = held;
    }
  }
  // Built for the run: the missing characters take codes whose glyphs the
  // text does not use, never a line graphic or the cut mark.
  std::array<char32_t, 256> built;
  for (int code = 0; code < 256; ++code) built[code] = best->Character(static_cast<uint8_t>(code));
  std::unordered_set<char32_t> wanted(characters.begin(), characters.end());
  int next = 0x80;
  // Finds a code without using it up; the caller's next++ does that. Of the 128 high codes, 48
  // line graphics and the cut mark are barred, so at most 79 can be given out.
  auto next_free = [&]() {
    while (next < 0x100 && (next == kCutMark || IsLineGraphic(next) || wanted.count(built[next]))) ++next;
    return next;
  };
  for (char32_t c : characters) {
    // Wide and combining characters get no code, as each code fills one cell. They show as
    // placeholders, as do those left when the codes run out.
    if (best->HighCode(c) >= 0 || !TakesOneCell(c)) continue;
    if (next_free() >= 0x100) break;
    built[next++] = c;
  }
  return std::make_shared<const CodePage>(best->number(), built);
}

std::shared_ptr<const CodePage> KeepCodesFree(std::shared_ptr<const CodePage> page,
                                              const std::vector<char32_t>& characters, CodeRange kept) {
  const std::unordered_set<char32_t> used(characters.begin(), characters.end());
  std::vector<int> taken;  // kept codes that hold a character of the text
  for (int code = std::max(kept.first, 0x80); code <= std::min(kept.last, 0xFF); ++code)
    if (used.count(page->Character(static_cast<uint8_t>(code)))) taken.push_back(code);
  if (taken.empty()) return page;
  std::vector<int> spare;
  for (int code = 0x80; code < 0x100; ++code) {
    if (kept.contains(code) || code == kCutMark || IsLineGraphic(code)) continue;
    if (!used.count(page->Character(static_cast<uint8_t>(code)))) spare.push_back(code);
  }
  // The text fills the page: its characters stay where they are, and those
  // at the kept codes show whatever those codes are made to show.
  if (spare.size() < taken.size()) return page;
  // Least missed codes come first, and equal ranks stay in code order, so the same text gives the
  // same page.
  std::stable_sort(spare.begin(), spare.end(), [&](int a, int b) {
    return GiveUpRank(page->Character(static_cast<uint8_t>(a))) < GiveUpRank(page->Character(static_cast<uint8_t>(b)));
  });
  std::array<char32_t, 256> built;
  for (int code = 0; code < 256; ++code) built[code] = page->Character(static_cast<uint8_t>(code));
  // A swap keeps both characters on the page, so nothing that could be shown before is lost. The
  // size check above keeps the index within spare.
  for (size_t i = 0; i < taken.size(); ++i) std::swap(built[taken[i]], built[spare[i]]);
  // The number stays although the layout changed: TypedCode compares numbers, while Decode and
  // EncodeInto compare addresses and so convert by character instead of copying bytes that now
  // mean something else.
  return std::make_shared<const CodePage>(page->number(), built);
}

uint16_t TypedKey(const TextEncoding* encoding, char32_t c) {
  if (encoding) {
    int code = encoding->TypedCode(c);
    // A refusal has its own value here, while without an encoding a character outside page 437
    // gives 0.
    return code > 0 ? static_cast<uint16_t>(code) : kRefusedKey;
  }
  int code = UnicodeToCp437(c);
  return code > 0 ? static_cast<uint16_t>(code) : 0;
}

}  // namespace pc
