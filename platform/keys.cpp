#include "platform/keys.h"

namespace vrk {

namespace {

// The PC scan code of a key.
int ScanCode(SDLKey sym, Uint8 scancode) {
  switch (sym) {
    case SDLK_UP: return 72;
    case SDLK_DOWN: return 80;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_HOME: return 71;
    case SDLK_END: return 79;
    case SDLK_PAGEUP: return 73;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    case SDLK_F11: return 133;
    case SDLK_F12: return 134;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return 59 + (sym - SDLK_F1);
  // X key codes are the PC scan codes plus 8 for the rest of the keyboard.
  return scancode >= 8 ? scancode - 8 : 0;
}

bool IsControlCharacter(Uint16 unicode) { return unicode < 32 || unicode == 127; }

// The keys whose character may be a control character.
bool TypesControlCharacter(SDLKey sym) {
  switch (sym) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return true;
    default: break;
  }
  // The character keys, typed with Ctrl.
  return (sym >= SDLK_SPACE && sym < SDLK_DELETE) || (sym >= SDLK_WORLD_0 && sym <= SDLK_WORLD_95);
}

}  // namespace

bool IsModifierKey(SDLKey sym) { return sym >= SDLK_NUMLOCK && sym <= SDLK_COMPOSE; }

std::optional<Text> QueuedKey(SDLKey sym, Uint16 unicode, Uint8 scancode) {
  if (IsModifierKey(sym)) return std::nullopt;
  // One byte holds only the characters below 256.
  const bool character =
      unicode != 0 && unicode < 256 && (!IsControlCharacter(unicode) || TypesControlCharacter(sym));
  if (character) return Text(1, char(unicode));
  Text key(1, '\0');
  key += char(ScanCode(sym, scancode));
  return key;
}

}  // namespace vrk
