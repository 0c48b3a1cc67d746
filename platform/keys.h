// What a key press in the window puts into the key queue. Kept apart from
// the window so that the translation is tested without one.
#pragma once

#include <SDL_keyboard.h>

#include <optional>

#include "platform/text.h"

namespace vrk {

// Shift, Ctrl, Alt, the lock keys and the other modifier keys: SDL's key
// symbols from Num Lock to Compose. Pressed alone they queue nothing.
bool IsModifierKey(SDLKey sym);

// The key text that a key press queues: its character as one byte, or, for
// a key without a character, a zero byte and the key's PC scan code; nothing
// for a modifier or lock key pressed alone.
//
// SDL gives some keys without a character a control character of their own
// (Delete 127, Clear 11). A control character counts as the key's character
// only for Escape, Backspace, Tab and Enter, and for a character key typed
// with Ctrl (Ctrl+A gives 1); any other key that SDL reports with one is a
// key without a character, so Delete gives a zero byte and 83.
std::optional<Text> QueuedKey(SDLKey sym, Uint16 unicode, Uint8 scancode);

}  // namespace vrk
