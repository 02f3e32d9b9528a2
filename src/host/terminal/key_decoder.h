// What the terminal sends, as ncurses hands it over (characters and KEY_
// codes), turned into BIOS key codes: scan code in the high byte, character
// in the low byte. Esc followed by a letter is Alt with that letter; the
// rest of a sequence ncurses did not know is swallowed, never typed.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/display/mouse_input.h"
#include "pc/bios_keys.h"
#include "pc/keyboard.h"
#include "pc/type_ahead.h"
#include "text/text_encoding.h"

namespace terminal {

using display::MouseInput;
using display::MouseReport;

struct TerminalInput {
  bool function_key = false;  // value is a curses KEY_ code, else a Unicode character
  int value = 0;
  bool operator==(const TerminalInput&) const = default;
};

// Reads the next input, waiting at most timeout_ms; nothing when none came.
using ReadInput = std::function<std::optional<TerminalInput>(int timeout_ms)>;

inline constexpr uint16_t kBiosInsert = pc::kInsertKey;
// A typed character that the display code page or the file's encoding
// cannot hold: refused with the tone of a full field, never typed.
inline constexpr uint16_t kRefusedCharacter = pc::kRefusedKey;

class KeyDecoder {
 public:
  // How long a lone Esc waits for the letter of an Alt key.
  static constexpr int kAltWaitMs = 25;

  // ctrl_end_codes: the curses codes this terminal gives Ctrl-End.
  // encoding: the run's text; without one, characters are code page 437's.
  explicit KeyDecoder(std::vector<int> ctrl_end_codes = {}, const pc::TextEncoding* encoding = nullptr)
      : ctrl_end_codes_(std::move(ctrl_end_codes)), encoding_(encoding) {}

  void set_encoding(const pc::TextEncoding* encoding) { encoding_ = encoding; }
  // How long the decoder itself waits, after an Esc, for the letter of an
  // Alt key (kAltWaitMs unless set). A reader that gives an Esc only once it
  // has waited that long for what follows (ncurses with its ESCDELAY) sets
  // 0: what came within its wait is already there to read.
  void set_escape_wait(int ms) { escape_wait_ms_ = ms; }

  // Appends the BIOS codes of first and of what belongs to it (read through
  // more), and the mouse reports (SGR and X10 forms) to mouse where given.
  // Gives back an input that was read but starts something else.
  // Between a bracketed paste's start and end (Esc [ 200 ~ ... Esc [ 201 ~)
  // everything is text for the field: a line end (CR, LF or CR LF) is a
  // line break (Ctrl-J), a tab a blank, other control characters nothing;
  // no key of the paste acts as Enter, Esc or any other key.
  std::optional<TerminalInput> Decode(TerminalInput first, const ReadInput& more, std::vector<uint16_t>& out,
                                      std::vector<MouseReport>* mouse = nullptr);
  bool in_paste() const { return in_paste_; }

  // The BIOS code of one input on its own; 0 when it is no key of the PC.
  uint16_t Translate(TerminalInput input) const;

 private:
  std::optional<TerminalInput> AfterEscape(const ReadInput& more, std::vector<uint16_t>& out,
                                           std::vector<MouseReport>* mouse);
  std::optional<TerminalInput> SwallowSequence(char introducer, const ReadInput& more, std::vector<MouseReport>* mouse);
  void SwallowString(const ReadInput& more) const;
  std::optional<TerminalInput> Pasted(TerminalInput first, const ReadInput& more, std::vector<uint16_t>& out);
  void PastedCharacter(int c, std::vector<uint16_t>& out);

  std::vector<int> ctrl_end_codes_;
  const pc::TextEncoding* encoding_;
  int escape_wait_ms_ = kAltWaitMs;
  bool in_paste_ = false;
  bool after_cr_ = false;  // in a paste: a CR came last, so an LF adds no second break
};

// A mouse report in the SGR form (Esc [ < b ; x ; y M or m), from its
// parameters and final byte; false when it is none.
bool DecodeSgrMouse(std::string_view parameters, char final, MouseReport& report);
// A mouse report in the X10 form (Esc [ M and three bytes of 32 + value).
MouseReport DecodeX10Mouse(int b, int x, int y);

// Inputs the host handles itself (mouse reports, resizes).
bool IsHostEvent(TerminalInput input);

using pc::LetterScanCode;

}  // namespace terminal
