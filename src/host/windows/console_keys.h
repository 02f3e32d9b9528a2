// The Windows console's key events as the PC's BIOS gives them: the keys
// without a character through the machine's one key table, Ctrl and Alt
// with a letter, and the shift-flag bits of the control-key state.
// Characters come as the event's UTF-16 character instead.
#pragma once
#include <windows.h>

#include <cstdint>

namespace windows {

// The BIOS code of a key press; 0 when it types text (or is no key of the
// PC), so that the event's character gives it.
uint16_t KeyFromConsole(WORD virtual_key, DWORD control_state);

// Bits 0..6 of the BIOS shift flags (Shift, Ctrl, Alt, Scroll, Num and
// Caps Lock) for the console's control-key state.
uint8_t ShiftFlagsFromConsole(DWORD control_state);

}  // namespace windows
