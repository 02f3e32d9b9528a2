/*
 * Turns a console key press into a 16-bit BIOS key code, and the console's control-key state into
 * BIOS shift-flag bits. KeyFromConsole settles the modifiers first and leaves Plain's table only
 * the presses without Alt. A result of 0 sends the caller to the event's character instead.
 */
#include "host/windows/console_keys.h"

#include "pc/bios_keys.h"

namespace windows {

namespace {

using pc::BiosKey;
using pc::PcKey;

uint16_t Plain(WORD key) {
  switch (key) {
    case VK_UP: return BiosKey(PcKey::kUp);
    case VK_DOWN: return BiosKey(PcKey::kDown);
    case VK_LEFT: return BiosKey(PcKey::kLeft);
    case VK_RIGHT: return BiosKey(PcKey::kRight);
    case VK_HOME: return BiosKey(PcKey::kHome);
    case VK_END: return BiosKey(PcKey::kEnd);
    case VK_INSERT: return BiosKey(PcKey::kInsert);
    case VK_DELETE: return BiosKey(PcKey::kDelete);
    case VK_RETURN: return BiosKey(PcKey::kEnter);
    case VK_BACK: return BiosKey(PcKey::kBackspace);
    case VK_TAB: return BiosKey(PcKey::kTab);
    case VK_ESCAPE: return BiosKey(PcKey::kEscape);
    default: break;
  }
  // Counts on kF1 to kF10 being consecutive: VK_F3 gives kF1 + 2. F11 and F12 fall through to 0.
  if (key >= VK_F1 && key <= VK_F10) return BiosKey(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (key - VK_F1)));
  return 0;
}

}  // namespace

uint16_t KeyFromConsole(WORD key, DWORD state) {
  const bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  // AltGr arrives as right Alt with left Ctrl: it types characters.
  const bool alt_gr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED);
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) && !alt_gr;
  // This must come before the letters: AltGr also sets the Ctrl bit, so AltGr+E would otherwise
  // become Ctrl-E instead of typing its character.
  if (alt_gr) return 0;
  if (key >= 'A' && key <= 'Z') {
    if (alt) return pc::AltLetter(key);
    // Letters count from 1 as control characters do: C gives 3.
    if (ctrl) return pc::ControlKey(key - 'A' + 1);
    return 0;
  }
  if (ctrl && !alt && key == VK_END) return BiosKey(PcKey::kCtrlEnd);
  // Alt with anything but a letter is no key the program knows.
  if (alt) return 0;
  return Plain(key);
}

uint8_t ShiftFlagsFromConsole(DWORD state) {
  uint8_t flags = 0;
  // The console does not tell the two Shift keys apart.
  if (state & SHIFT_PRESSED) flags |= 0x02;
  // AltGr is not singled out here; it sets both Ctrl and Alt, 0x0C.
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) flags |= 0x04;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) flags |= 0x08;
  if (state & SCROLLLOCK_ON) flags |= 0x10;
  if (state & NUMLOCK_ON) flags |= 0x20;
  if (state & CAPSLOCK_ON) flags |= 0x40;
  return flags;
}

}  // namespace windows
