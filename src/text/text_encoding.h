// The run's text: the program works in one single-byte display code page;
// each file has its own encoding (UTF-8 or a code page), and names on disk
// are UTF-8. This maps between them. Below 80h every encoding is ASCII, so
// the program's control bytes (^D, quotes, blanks) are never touched.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"

namespace pc {

// What a character that the display page cannot show becomes.
inline constexpr char kPlaceholder = '?';

// A file's encoding: a code page, or UTF-8 when page is null.
struct TextCoding {
  const CodePage* page = nullptr;
  bool utf8() const { return page == nullptr; }
  bool operator==(const TextCoding&) const = default;
};

// Display codes, and for each code where its bytes begin in the original
// text; starts has one more entry, the end.
struct DecodedText {
  std::string text;
  std::vector<uint32_t> starts;
};

// Every byte above 127 is part of a valid UTF-8 character.
bool HighBytesAreUtf8(std::string_view bytes);
// The characters of valid UTF-8 text above ASCII, each once, in first-seen order.
void CollectNonAscii(std::string_view utf8, std::vector<char32_t>& out);
// True when no byte is above 127; eight bytes at a time.
bool IsAscii(std::string_view bytes);

// A character that takes one terminal cell (no wide East Asian form, no
// combining mark): only those can stand for one code of a page.
bool TakesOneCell(char32_t c);

class TextEncoding {
 public:
  // display: a PC page; file: the encoding of a new file, and of every file
  // until one is read.
  TextEncoding(std::shared_ptr<const CodePage> display, TextCoding file);

  const CodePage& display() const { return *display_; }
  TextCoding file() const { return file_; }
  void set_file(TextCoding coding) { file_ = coding; }

  // starts: whether to note where each code's bytes begin.
  DecodedText Decode(std::string_view bytes, TextCoding from, bool starts = true) const;
  // A code the encoding cannot hold becomes a question mark.
  std::string Encode(std::string_view text, TextCoding to) const;
  // The same appended to out.
  void EncodeInto(std::string_view text, TextCoding to, std::string& out) const;
  bool Holds(TextCoding coding, uint8_t code) const;
  // UTF-8 text (a name on disk) in an encoding; what it cannot hold becomes
  // a question mark.
  std::string FromUtf8(std::string_view utf8, TextCoding to) const;

  // The display code a typed character gives, or -1 when it cannot be
  // stored: the display page lacks it, or the current file's encoding does.
  int TypedCode(char32_t c) const;

  // The mark of a cut name: » where the display page has it, else the
  // PC's right-pointing triangle.
  uint8_t CutMark() const;

  std::string NameToDisplay(std::string_view utf8) const { return Decode(utf8, TextCoding{}, false).text; }
  std::string NameToUtf8(std::string_view text) const { return Encode(text, TextCoding{}); }

 private:
  // The display code of a character, by table for the first 64K: a
  // description decodes without a hash look-up per character.
  int DisplayCode(char32_t c) const { return c < display_codes_.size() ? display_codes_[c] : display_->HighCode(c); }

  std::shared_ptr<const CodePage> display_;
  TextCoding file_;
  std::vector<int16_t> display_codes_;
};

// The display page for the run: a PC page matches a code page file (1250
// shows in 852, 1251 in 866, 1252 in 850); for UTF-8 text the first of 437,
// 850, 852 and 866 that holds every character given, else one built for the
// run on the one that holds the most.
std::shared_ptr<const CodePage> DisplayPageFor(TextCoding file, const std::vector<char32_t>& characters);

// Codes first..last of a display page (none when last < first).
struct CodeRange {
  int first = 1, last = 0;
  bool empty() const { return last < first; }
  bool contains(int code) const { return code >= first && code <= last; }
};

// page, with no character of the text at the codes kept: each character
// there trades places with one the text does not use (an undefined code
// first, then a lone accent, a symbol, a letter), never with a line graphic
// or the cut mark. page itself when no kept code holds a character of the
// text, or when too few codes are spare to clear them all.
std::shared_ptr<const CodePage> KeepCodesFree(std::shared_ptr<const CodePage> page,
                                              const std::vector<char32_t>& characters, CodeRange kept);

// The key a typed printable character makes: through the run's encoding
// its display code, or kRefusedKey (pc/type_ahead.h) when it cannot be
// stored; with no encoding yet its code page 437 code, or 0 (nothing typed).
uint16_t TypedKey(const TextEncoding* encoding, char32_t c);

}  // namespace pc
