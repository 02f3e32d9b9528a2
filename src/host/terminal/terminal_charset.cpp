#include "host/terminal/terminal_charset.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "host/terminal/terminfo_strings.h"
#include "text/code_page.h"
#include "text/cp437.h"

namespace terminal {

namespace {

// How long the rest of a character may take after its first byte: the
// terminal sends a character's bytes in one write.
constexpr int kCharacterWaitMs = KeyDecoder::kAltWaitMs;

struct LineGraphic {
  char32_t character;
  char letter;  // in the VT100 line-graphic set
};

// Double lines become the single lines of the same shape: the VT100 set has
// no others.
constexpr LineGraphic kLineGraphics[] = {
    {U'─', 'q'}, {U'═', 'q'}, {U'│', 'x'}, {U'║', 'x'}, {U'┌', 'l'}, {U'╔', 'l'}, {U'╒', 'l'}, {U'╓', 'l'}, {U'┐', 'k'},
    {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'}, {U'└', 'm'}, {U'╚', 'm'}, {U'╘', 'm'}, {U'╙', 'm'}, {U'┘', 'j'}, {U'╝', 'j'},
    {U'╛', 'j'}, {U'╜', 'j'}, {U'├', 't'}, {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'}, {U'┤', 'u'}, {U'╣', 'u'}, {U'╡', 'u'},
    {U'╢', 'u'}, {U'┬', 'w'}, {U'╦', 'w'}, {U'╤', 'w'}, {U'╥', 'w'}, {U'┴', 'v'}, {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'},
    {U'┼', 'n'}, {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'}, {U'░', 'h'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'█', '0'}, {U'◆', '`'},
    {U'°', 'f'}, {U'±', 'g'}, {U'∙', '~'}, {U'·', '~'}, {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'}, {U'≠', '|'}, {U'£', '}'},
    {U'→', '+'}, {U'←', ','}, {U'↑', '-'}, {U'↓', '.'},
};

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TerminalCharset TerminalCharset::FromCurrentTerminal() {
  return TerminalCharset(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0, TerminfoString("acsc"),
                         TerminfoString("smacs"), TerminfoString("rmacs"));
}

TerminalCharset::TerminalCharset(bool utf8, std::string acsc, std::string smacs, std::string rmacs)
    : utf8_(utf8), smacs_(std::move(smacs)), rmacs_(std::move(rmacs)) {
  if (smacs_.empty() || rmacs_.empty()) return;
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < 128) acs_[letter] = std::string(1, acsc[i + 1]);
  }
}

std::string TerminalCharset::Glyph(char32_t c) const {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (utf8_) {
    std::string out;
    pc::AppendUtf8(out, c);
    return out;
  }
  // The locale's own character, unless it is a control there.
  if (c >= 0xA0) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
    if (n != static_cast<size_t>(-1) && n > 0) return std::string(bytes, n);
  }
  for (const LineGraphic& graphic : kLineGraphics) {
    if (graphic.character != c) continue;
    const std::string& shown = acs_[static_cast<unsigned char>(graphic.letter)];
    if (!shown.empty()) return smacs_ + shown + rmacs_;
    break;
  }
  return "?";
}

void TerminalCharset::Append(std::string& out, const std::string& glyph) const {
  if (!rmacs_.empty() && glyph.size() > smacs_.size() && glyph.compare(0, smacs_.size(), smacs_) == 0 &&
      out.size() >= rmacs_.size() && out.compare(out.size() - rmacs_.size(), rmacs_.size(), rmacs_) == 0) {
    out.resize(out.size() - rmacs_.size());
    out.append(glyph, smacs_.size());
    return;
  }
  out += glyph;
}

void DecodeTerminalBytes(int first, const ReadByte& more, std::deque<TerminalInput>& out) {
  std::string bytes(1, static_cast<char>(first));
  std::optional<int> after;  // a key that came while a character was incomplete
  bool may_read = true;
  // The next byte of an incomplete character; false once none can come.
  auto read_on = [&] {
    if (!may_read) return false;
    std::optional<int> next = more(kCharacterWaitMs);
    if (next && *next >= 0 && *next <= 0xFF) {
      bytes.push_back(static_cast<char>(*next));
      return true;
    }
    may_read = false;
    after = next;
    return false;
  };
  while (!bytes.empty()) {
    std::mbstate_t state{};
    wchar_t character = 0;
    size_t n = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
    if (n == static_cast<size_t>(-2) && may_read) {
      read_on();
      continue;
    }
    if (n == static_cast<size_t>(-1) && MB_CUR_MAX == 1) {
      // A single-byte locale without this character (C, POSIX: usually no
      // setting at all, on a terminal that sends UTF-8). A whole UTF-8
      // character is what was typed: an Arabic letter must not arrive as
      // Alt-X (0xD8) and throw the edits away.
      char32_t typed = 0;
      size_t length = pc::DecodeUtf8(bytes, 0, typed);
      if (length == 0 && may_read) {
        read_on();
        continue;
      }
      if (length > 0 && typed != U'\uFFFD') {
        out.push_back(TerminalInput{false, static_cast<int>(typed)});
        bytes.erase(0, length);
        continue;
      }
    }
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      int meta = static_cast<unsigned char>(bytes[0]) & 0x7F;
      if (static_cast<unsigned char>(bytes[0]) >= 0x80 && IsLetter(meta)) {
        out.push_back(TerminalInput{false, 27});
        out.push_back(TerminalInput{false, meta});
      }
      bytes.erase(0, 1);
      continue;
    }
    out.push_back(TerminalInput{false, static_cast<int>(character)});
    bytes.erase(0, n == 0 ? 1 : n);
  }
  if (after) out.push_back(TerminalInput{true, *after});
}

}  // namespace terminal
