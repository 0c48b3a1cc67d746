// What a key press in the window queues: the character, a zero byte and the
// scan code for a key without one, or nothing for a modifier pressed alone.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace vrk {
namespace {

// Shows the queued bytes as numbers ("0 83"), "nothing" when none.
std::string Bytes(const std::optional<Text>& key) {
  if (!key) return "nothing";
  std::string out;
  for (char c : *key) {
    out += (out.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(c));
  }
  return out;
}

struct KeyCase {
  const char* name;
  SDLKey sym;
  Uint16 unicode;   // as SDL reports it with Unicode translation on
  Uint8 scancode;   // the X key code
  const char* queued;
};

TEST(QueuedKey, TranslatesEachKindOfKey) {
  const KeyCase cases[] = {
      // Characters, also typed with Shift or Ctrl.
      {"a", SDLK_a, 'a', 38, "97"},
      {"Shift+a", SDLK_a, 'A', 38, "65"},
      {"blank", SDLK_SPACE, ' ', 65, "32"},
      {"Ctrl+a", SDLK_a, 1, 38, "1"},
      {"Ctrl+[", SDLK_LEFTBRACKET, 27, 34, "27"},
      {"keypad 7 with Num Lock", SDLK_KP7, '7', 79, "55"},
      {"e acute", SDLK_WORLD_73, 0xE9, 47, "233"},
      // The four keys whose character is a control character.
      {"Escape", SDLK_ESCAPE, 27, 9, "27"},
      {"Backspace", SDLK_BACKSPACE, 8, 22, "8"},
      {"Tab", SDLK_TAB, 9, 23, "9"},
      {"Enter", SDLK_RETURN, 13, 36, "13"},
      {"keypad Enter", SDLK_KP_ENTER, 13, 104, "13"},
      {"Ctrl+Enter", SDLK_RETURN, 13, 36, "13"},
      // Keys that SDL reports with a control character but that have none.
      {"Delete", SDLK_DELETE, 127, 119, "0 83"},
      {"Ctrl+Delete", SDLK_DELETE, 127, 119, "0 83"},
      {"Clear (keypad 5 without Num Lock)", SDLK_CLEAR, 11, 84, "0 76"},
      // Keys without a character: their scan codes.
      {"keypad Delete without Num Lock", SDLK_KP_PERIOD, 0, 91, "0 83"},
      {"Shift+Tab", SDLK_TAB, 0, 23, "0 15"},
      {"Ctrl+blank", SDLK_SPACE, 0, 65, "0 57"},
      {"up", SDLK_UP, 0, 111, "0 72"},
      {"down", SDLK_DOWN, 0, 116, "0 80"},
      {"left", SDLK_LEFT, 0, 113, "0 75"},
      {"right", SDLK_RIGHT, 0, 114, "0 77"},
      {"Home", SDLK_HOME, 0, 110, "0 71"},
      {"End", SDLK_END, 0, 115, "0 79"},
      {"Page Up", SDLK_PAGEUP, 0, 112, "0 73"},
      {"Page Down", SDLK_PAGEDOWN, 0, 117, "0 81"},
      {"Insert", SDLK_INSERT, 0, 118, "0 82"},
      {"F1", SDLK_F1, 0, 67, "0 59"},
      {"F10", SDLK_F10, 0, 76, "0 68"},
      {"F11", SDLK_F11, 0, 95, "0 133"},
      {"F12", SDLK_F12, 0, 96, "0 134"},
      {"a character beyond one byte", SDLK_WORLD_0, 0x20AC, 26, "0 18"},
      {"no X key code", SDLK_UNKNOWN, 0, 0, "0 0"},
      // Modifiers and lock keys pressed alone queue nothing.
      {"left Shift", SDLK_LSHIFT, 0, 50, "nothing"},
      {"right Shift", SDLK_RSHIFT, 0, 62, "nothing"},
      {"left Ctrl", SDLK_LCTRL, 0, 37, "nothing"},
      {"right Ctrl", SDLK_RCTRL, 0, 105, "nothing"},
      {"left Alt", SDLK_LALT, 0, 64, "nothing"},
      {"right Alt", SDLK_RALT, 0, 108, "nothing"},
      {"AltGr", SDLK_MODE, 0, 92, "nothing"},
      {"Caps Lock", SDLK_CAPSLOCK, 0, 66, "nothing"},
      {"Num Lock", SDLK_NUMLOCK, 0, 77, "nothing"},
      {"Scroll Lock", SDLK_SCROLLOCK, 0, 78, "nothing"},
      {"left Windows key", SDLK_LSUPER, 0, 133, "nothing"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Bytes(QueuedKey(c.sym, c.unicode, c.scancode)), c.queued) << c.name;
  }
}

}  // namespace
}  // namespace vrk
