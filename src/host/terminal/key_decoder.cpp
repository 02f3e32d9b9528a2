#include "host/terminal/key_decoder.h"

#include <curses.h>

#include <algorithm>
#include <string_view>

#include "pc/bios_keys.h"

namespace terminal {

namespace {

constexpr uint16_t kEsc = 0x011B;
constexpr int kEscape = 27;
constexpr int kBell = 7;

}  // namespace

bool IsHostEvent(TerminalInput input) {
  return input.function_key && (input.value == KEY_MOUSE || input.value == KEY_RESIZE);
}

uint16_t KeyDecoder::Translate(TerminalInput input) const {
  using pc::BiosKey;
  using pc::PcKey;
  if (!input.function_key) {
    int c = input.value;
    if (c < 32 || c == 127) return pc::ControlKey(c);
    return pc::TypedKey(encoding_, static_cast<char32_t>(c));
  }
  switch (input.value) {
    case KEY_UP: return BiosKey(PcKey::kUp);
    case KEY_DOWN: return BiosKey(PcKey::kDown);
    case KEY_LEFT: return BiosKey(PcKey::kLeft);
    case KEY_RIGHT: return BiosKey(PcKey::kRight);
    case KEY_HOME:
    case KEY_FIND: return BiosKey(PcKey::kHome);
    case KEY_END:
    case KEY_SELECT: return BiosKey(PcKey::kEnd);
    case KEY_DC: return BiosKey(PcKey::kDelete);
    case KEY_IC: return BiosKey(PcKey::kInsert);
    case KEY_BACKSPACE: return BiosKey(PcKey::kBackspace);
    case KEY_ENTER: return BiosKey(PcKey::kEnter);
    default: break;
  }
  // F1 to F10, as the PC's keyboard has them.
  if (input.value >= KEY_F(1) && input.value <= KEY_F(10))
    return BiosKey(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + input.value - KEY_F(1)));
  if (std::find(ctrl_end_codes_.begin(), ctrl_end_codes_.end(), input.value) != ctrl_end_codes_.end())
    return BiosKey(PcKey::kCtrlEnd);
  return 0;
}

std::optional<TerminalInput> KeyDecoder::Decode(TerminalInput first, const ReadInput& more, std::vector<uint16_t>& out,
                                                std::vector<MouseReport>* mouse) {
  if (IsHostEvent(first)) return first;
  if (in_paste_) return Pasted(first, more, out);
  if (!first.function_key && first.value == kEscape) return AfterEscape(more, out, mouse);
  if (uint16_t code = Translate(first)) out.push_back(code);
  return std::nullopt;
}

std::optional<TerminalInput> KeyDecoder::Pasted(TerminalInput first, const ReadInput& more,
                                                std::vector<uint16_t>& out) {
  if (first.function_key) return std::nullopt;  // a key of ncurses' table in the paste: no text
  if (first.value != kEscape) {
    PastedCharacter(first.value, out);
    return std::nullopt;
  }
  // The end, or an Esc of the text (dropped) and what follows it.
  static constexpr std::string_view kEnd = "[201~";
  std::vector<TerminalInput> read;
  for (char expected : kEnd) {
    std::optional<TerminalInput> next = more(kAltWaitMs);
    if (!next) break;
    read.push_back(*next);
    if (next->function_key || next->value != expected) break;
  }
  if (read.size() == kEnd.size() && !read.back().function_key && read.back().value == '~') {
    in_paste_ = false;
    after_cr_ = false;
    return std::nullopt;
  }
  for (size_t i = 0; i < read.size(); ++i) {
    if (IsHostEvent(read[i]) || (!read[i].function_key && read[i].value == kEscape)) return read[i];
    if (!read[i].function_key) PastedCharacter(read[i].value, out);
  }
  return std::nullopt;
}

void KeyDecoder::PastedCharacter(int c, std::vector<uint16_t>& out) {
  constexpr int kCr = 13, kLf = 10, kTab = 9;
  bool lf_after_cr = c == kLf && after_cr_;
  after_cr_ = c == kCr;
  if (lf_after_cr) return;
  if (c == kCr || c == kLf) {
    out.push_back(pc::ControlKey(kLf));  // the field's line break
  } else if (c == kTab) {
    out.push_back(pc::TypedKey(encoding_, U' '));
  } else if (c >= 32 && c != 127) {
    if (uint16_t code = Translate(TerminalInput{false, c})) out.push_back(code);
  }
}

std::optional<TerminalInput> KeyDecoder::AfterEscape(const ReadInput& more, std::vector<uint16_t>& out,
                                                     std::vector<MouseReport>* mouse) {
  std::optional<TerminalInput> next = more(escape_wait_ms_);
  if (!next) {
    out.push_back(kEsc);
    return std::nullopt;
  }
  if (IsHostEvent(*next) || (!next->function_key && next->value == kEscape)) {
    out.push_back(kEsc);
    return next;
  }
  if (next->function_key) return std::nullopt;  // Alt with a function key: no key of the PC
  int c = next->value;
  if (c == ']') {
    SwallowString(more);
    return std::nullopt;
  }
  if (c == '[' || c == 'O') {
    std::optional<TerminalInput> after = SwallowSequence(static_cast<char>(c), more, mouse);
    if (after && after->function_key && after->value == 0) {
      // Esc O and nothing more: Alt-O.
      out.push_back(pc::AltLetter('o'));
      return std::nullopt;
    }
    return after;
  }
  if (uint16_t key = pc::AltLetter(c)) out.push_back(key);
  return std::nullopt;  // Alt with anything else is no key of the PC
}

// Reads the rest of a CSI (Esc [) or SS3 (Esc O) sequence that ncurses did
// not recognise. Gives back an input that cannot belong to it; for Esc O
// with nothing after it, the marker {function_key, 0}.
std::optional<TerminalInput> KeyDecoder::SwallowSequence(char introducer, const ReadInput& more,
                                                         std::vector<MouseReport>* mouse) {
  bool x10_mouse_pending = false;
  std::string parameters;
  // However long its parameters run, none of it may turn into typed text.
  for (int length = 0;; ++length) {
    std::optional<TerminalInput> next = more(kAltWaitMs);
    if (!next) {
      if (introducer == 'O' && length == 0) return TerminalInput{true, 0};
      return std::nullopt;
    }
    if (next->function_key) return next;
    int c = next->value;
    if (c >= 0x20 && c <= 0x3F) {  // parameters and intermediates
      if (parameters.size() < 32) parameters.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {  // final
      // An X10 mouse report (Esc [ M) carries three bytes of its own.
      x10_mouse_pending = introducer == '[' && c == 'M' && length == 0;
      MouseReport report;
      if (mouse && introducer == '[' && DecodeSgrMouse(parameters, static_cast<char>(c), report))
        mouse->push_back(report);
      if (introducer == '[' && c == '~' && parameters == "200") in_paste_ = true;
      break;
    }
    return next;
  }
  if (x10_mouse_pending) {
    int bytes[3];
    for (int& b : bytes) {
      std::optional<TerminalInput> next = more(kAltWaitMs);
      if (!next || next->function_key) return next;
      b = next->value - 32;
    }
    if (mouse) mouse->push_back(DecodeX10Mouse(bytes[0], bytes[1], bytes[2]));
  }
  return std::nullopt;
}

namespace {

uint16_t ButtonBit(int button) {
  switch (button & 3) {
    case 0: return 1;   // left
    case 2: return 2;   // right
    default: return 0;  // middle, or none
  }
}

// The report for button code b at the 1-based cell x, y; release: the form
// tells a release apart (SGR's final m) rather than by button code 3.
MouseReport MouseFrom(int b, int x, int y, bool release) {
  MouseReport report;
  report.column = std::max(x - 1, 0);
  report.row = std::max(y - 1, 0);
  if (b & 64) return report;  // the wheel: only where the pointer is
  const uint16_t bit = ButtonBit(b);
  if (b & 32) {
    report.held = (b & 3) == 3 ? 0 : bit;
  } else if (release) {
    report.released = bit;
  } else if ((b & 3) == 3) {
    report.released = 3;  // X10 names no button on release
  } else {
    report.pressed = bit;
  }
  return report;
}

}  // namespace

bool DecodeSgrMouse(std::string_view parameters, char final, MouseReport& report) {
  if ((final != 'M' && final != 'm') || parameters.empty() || parameters[0] != '<') return false;
  int values[3] = {0, 0, 0};
  int index = 0;
  for (char c : parameters.substr(1)) {
    if (c == ';') {
      if (++index > 2) return false;
    } else if (c >= '0' && c <= '9') {
      values[index] = std::min(values[index] * 10 + (c - '0'), 100000);
    } else {
      return false;
    }
  }
  if (index != 2) return false;
  report = MouseFrom(values[0], values[1], values[2], final == 'm');
  return true;
}

MouseReport DecodeX10Mouse(int b, int x, int y) { return MouseFrom(b, x, y, false); }

// Reads the rest of an operating-system command (Esc ]), such as a colour
// report, up to its end: BEL, or Esc and a backslash.
void KeyDecoder::SwallowString(const ReadInput& more) const {
  for (;;) {
    std::optional<TerminalInput> next = more(kAltWaitMs);
    if (!next || next->function_key || next->value == kBell) return;
    if (next->value == kEscape) {
      more(kAltWaitMs);  // the backslash of the string terminator
      return;
    }
  }
}

}  // namespace terminal
