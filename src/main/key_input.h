#pragma once

// Named keys and chords as the agent gives them, and the pair of
// "Input.dispatchKeyEvent" commands that presses one. Typing and form
// filling clear fields through the same routine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

class CdpConnection;

enum class Key {
  Backspace,
  Enter,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Home,
  End,
  PageUp,
  PageDown,
  Tab,
  BackTab,  // Tab pressed with shift
  Character,
  Escape,
};

// Modifier bits, as the browser numbers them.
enum KeyModifier : std::uint8_t {
  kAlt = 1,
  kCtrl = 2,
  kMeta = 4,
  kShift = 8,
};

// One key press: which key, its character (Character only) and the set of
// modifiers held.
struct KeyPress {
  Key key = Key::Character;
  char32_t character = 0;
  std::uint8_t modifiers = 0;
  bool repeat = false;

  bool operator==(const KeyPress&) const = default;
};

// `name` with its ASCII letters lower-cased; key names compare this way.
std::string lower_ascii(std::string_view name);

// The key of one of the 17 names ("enter", "shift+tab", "ctrl+a", "back",
// …), given lower-cased; nothing for any other name.
std::optional<KeyPress> press_key_for_name(std::string_view name);

// The press and release commands' parameters for `press`.
struct KeyEvents {
  Json down;
  Json up;
};
KeyEvents key_events(const KeyPress& press);

// Writes both events without waiting for their replies (the event handler
// drops them). Fails only when a command cannot be written.
awaitable<Status> dispatch_key_press(CdpConnection& connection, const KeyPress& press);

}  // namespace vorn
