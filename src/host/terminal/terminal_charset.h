// The terminal's character set, as the locale names it: how a character
// goes out (in the locale's own encoding where it has the character, as a
// line graphic of the terminal's alternate character set where the terminal
// has that, else as '?'), and how the bytes that come in become characters.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/terminal/key_decoder.h"

namespace terminal {

// The next byte from the terminal (0..255), a curses KEY_ code (above 255),
// or nothing when none came within timeout_ms.
using ReadByte = std::function<std::optional<int>(int timeout_ms)>;

class TerminalCharset {
 public:
  // From the current locale (LC_CTYPE) and the current terminfo entry.
  static TerminalCharset FromCurrentTerminal();
  // acsc: the terminfo's pairs of line-graphic letter and the byte that
  // shows it between smacs and rmacs.
  TerminalCharset(bool utf8, std::string acsc, std::string smacs, std::string rmacs);

  bool utf8() const { return utf8_; }
  // The bytes that show c.
  std::string Glyph(char32_t c) const;
  // Where two glyphs follow each other, the end of the first's alternate
  // set and the start of the second's cancel out.
  void Append(std::string& out, const std::string& glyph) const;
  const std::string& leave_alternate() const { return rmacs_; }

 private:
  bool utf8_;
  std::string acs_[128];  // by line-graphic letter: the byte the terminal shows it with
  std::string smacs_, rmacs_;
};

// Turns the bytes that begin with first into the characters of the locale's
// encoding. A byte that begins no character of it (an invalid or cut-off
// UTF-8 sequence) is a terminal's 8-bit Meta: where the byte less 128 is a
// letter, Esc and that letter, as a terminal sends Alt with the letter in its
// Esc-prefixed form; else nothing. A complete character is always a
// character: in a UTF-8 locale 'ò' typed is 'ò', and in a single-byte locale
// every byte that has a character is it. An ASCII locale (C, POSIX) mostly
// means no setting on a UTF-8 terminal: there a whole UTF-8 character is
// taken as typed too, and only the other high bytes are Meta.
void DecodeTerminalBytes(int first, const ReadByte& more, std::deque<TerminalInput>& out);

}  // namespace terminal
