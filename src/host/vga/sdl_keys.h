// SDL's key events as the PC's BIOS gives them: the keys without a
// character through the machine's one key table, Ctrl and Alt with a letter,
// and the shift-flag bits the modifiers stand for. Characters come as SDL
// text input instead.
#pragma once
#include <SDL.h>

#include <cstdint>

namespace vga {

// The BIOS code of a key press; 0 when it types text (or is no key of the
// PC), so that the text input event gives the character.
uint16_t KeyFromSdl(SDL_Keycode key, uint16_t modifiers);

// Bits 0..6 of the BIOS shift flags (right and left Shift, Ctrl, Alt,
// Scroll, Num and Caps Lock) for SDL's modifier state.
uint8_t ShiftFlagsFromSdl(uint16_t modifiers);

// Alt-Enter: the window goes full screen and back.
bool IsFullScreenToggle(SDL_Keycode key, uint16_t modifiers);

}  // namespace vga
