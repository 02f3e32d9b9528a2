/*
 * Translates SDL key codes and modifier state into BIOS key codes and shift flags. KeyFromSdl
 * settles the modifier combinations first and leaves the remaining keys to Plain, a table that
 * ignores modifiers. No function keeps state, so each result depends on its arguments alone.
 */
#include "host/vga/sdl_keys.h"

#include "pc/bios_keys.h"

namespace vga {

namespace {

using pc::BiosKey;
using pc::PcKey;

uint16_t Plain(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
    case SDLK_KP_8: return BiosKey(PcKey::kUp);
    case SDLK_DOWN:
    case SDLK_KP_2: return BiosKey(PcKey::kDown);
    case SDLK_LEFT:
    case SDLK_KP_4: return BiosKey(PcKey::kLeft);
    case SDLK_RIGHT:
    case SDLK_KP_6: return BiosKey(PcKey::kRight);
    case SDLK_HOME:
    case SDLK_KP_7: return BiosKey(PcKey::kHome);
    case SDLK_END:
    case SDLK_KP_1: return BiosKey(PcKey::kEnd);
    case SDLK_INSERT:
    case SDLK_KP_0: return BiosKey(PcKey::kInsert);
    case SDLK_DELETE:
    case SDLK_KP_PERIOD: return BiosKey(PcKey::kDelete);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return BiosKey(PcKey::kEnter);
    case SDLK_BACKSPACE: return BiosKey(PcKey::kBackspace);
    case SDLK_TAB: return BiosKey(PcKey::kTab);
    case SDLK_ESCAPE: return BiosKey(PcKey::kEscape);
    default: break;
  }
  // Relies on both enumerations numbering F1 to F10 consecutively: F3 is kF1 + 2. F11 and F12 give
  // 0.
  if (key >= SDLK_F1 && key <= SDLK_F10)
    return BiosKey(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (key - SDLK_F1)));
  return 0;
}

// SDL numbers KP_0 after KP_9, so the range from KP_1 misses it.
bool KeypadDigit(SDL_Keycode key) {
  return (key >= SDLK_KP_1 && key <= SDLK_KP_9) || key == SDLK_KP_0 || key == SDLK_KP_PERIOD;
}

}  // namespace

uint16_t KeyFromSdl(SDL_Keycode key, uint16_t modifiers) {
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool alt = modifiers & KMOD_ALT;
  // With Num Lock the keypad types digits, as text.
  if (KeypadDigit(key) && (modifiers & KMOD_NUM) && !ctrl && !alt) return 0;
  if (key >= SDLK_a && key <= SDLK_z) {
    // Alt is tested first, so Ctrl-Alt with a letter gives the Alt code. Ctrl-A becomes 1, Ctrl-Z
    // 26.
    if (alt) return pc::AltLetter(static_cast<int>(key));
    if (ctrl) return pc::ControlKey(static_cast<int>(key - SDLK_a + 1));
    return 0;
  }
  // Must come before Plain, which would give the ordinary End code. Ctrl-Up does reach Plain and
  // gives the same code as Up.
  if (ctrl && !alt && (key == SDLK_END || key == SDLK_KP_1)) return BiosKey(PcKey::kCtrlEnd);
  if (ctrl && !alt) {
    switch (key) {
      case SDLK_BACKSLASH: return pc::ControlKey(28);
      case SDLK_RIGHTBRACKET: return pc::ControlKey(29);
      default: break;
    }
  }
  // Alt with anything but a letter is no key the program knows.
  if (alt) return 0;
  return Plain(key);
}

// Either Ctrl or either Alt sets its one bit, while the Shifts have separate ones: left Shift with
// Caps Lock gives 42h.
uint8_t ShiftFlagsFromSdl(uint16_t modifiers) {
  uint8_t flags = 0;
  if (modifiers & KMOD_RSHIFT) flags |= 0x01;
  if (modifiers & KMOD_LSHIFT) flags |= 0x02;
  if (modifiers & KMOD_CTRL) flags |= 0x04;
  if (modifiers & KMOD_ALT) flags |= 0x08;
  if (modifiers & KMOD_SCROLL) flags |= 0x10;
  if (modifiers & KMOD_NUM) flags |= 0x20;
  if (modifiers & KMOD_CAPS) flags |= 0x40;
  return flags;
}

bool IsFullScreenToggle(SDL_Keycode key, uint16_t modifiers) {
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) && !(modifiers & KMOD_CTRL);
}

}  // namespace vga
