/*
 * Maps agent key names to KeyPress values and turns a KeyPress into the press and release
 * parameters of "Input.dispatchKeyEvent". press_key_for_name looks a name up in a fixed table;
 * callers lower-case it first with lower_ascii. key_events asks describe for the key, code,
 * virtual key and text, builds the down event, and derives the up event from a copy of it.
 * dispatch_key_press sends down, then up, on the connection.
 */
#include "main/key_input.h"

#include <array>
#include <utility>

#include "agent_ops/session_calls.h"
#include "support/utf8.h"

namespace vorn {
namespace {

struct NamedKey {
  std::string_view name;
  KeyPress press;
};

// "back" and "forward" are history steps, told apart by the alt modifier.
const std::array<NamedKey, 17> kNamedKeys = {{
    {"backspace", {Key::Backspace}},
    {"enter", {Key::Enter}},
    {"left", {Key::ArrowLeft}},
    {"right", {Key::ArrowRight}},
    {"up", {Key::ArrowUp}},
    {"down", {Key::ArrowDown}},
    {"home", {Key::Home}},
    {"end", {Key::End}},
    {"pageup", {Key::PageUp}},
    {"pagedown", {Key::PageDown}},
    {"tab", {Key::Tab}},
    {"shift+tab", {Key::BackTab, 0, kShift}},
    {"space", {Key::Character, U' '}},
    {"ctrl+a", {Key::Character, U'a', kCtrl}},
    {"escape", {Key::Escape}},
    {"back", {Key::ArrowLeft, 0, kAlt}},
    {"forward", {Key::ArrowRight, 0, kAlt}},
}};

// "key", "code", "windowsVirtualKeyCode" and "text" of a key.
struct KeyDescription {
  std::string key;
  std::string code;
  int virtual_key = 0;
  std::optional<std::string> text;
};

// Named keys use the same string for "key" and "code" and type no text.
KeyDescription describe_named(std::string_view name, int virtual_key) {
  return {std::string(name), std::string(name), virtual_key, std::nullopt};
}

// Letters, digits and space get a code and a virtual key. For example, 'b' gives key "b", code
// "KeyB" and virtual key 66, and '7' gives "Digit7" and 55. Any other character keeps code "" and
// virtual key 0 but still carries its text.
KeyDescription describe_character(char32_t c) {
  std::string text;
  utf8::append(text, c);
  KeyDescription d{text, "", 0, text};
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
    const char upper = static_cast<char>(c >= U'a' ? c - U'a' + U'A' : c);
    d.code = std::string("Key") + upper;
    d.virtual_key = upper;
  } else if (c >= U'0' && c <= U'9') {
    d.code = std::string("Digit") + static_cast<char>(c);
    d.virtual_key = static_cast<int>(c);
  } else if (c == U' ') {
    d.code = "Space";
    d.virtual_key = 32;
  }
  return d;
}

KeyDescription describe(const KeyPress& press) {
  switch (press.key) {
    case Key::Backspace: return describe_named("Backspace", 8);
    case Key::Enter: {
      KeyDescription d = describe_named("Enter", 13);
      // The text makes an unmodified Enter go out as a typing keyDown with a carriage return.
      d.text = "\r";
      return d;
    }
    case Key::ArrowLeft: return describe_named("ArrowLeft", 37);
    case Key::ArrowRight: return describe_named("ArrowRight", 39);
    case Key::ArrowUp: return describe_named("ArrowUp", 38);
    case Key::ArrowDown: return describe_named("ArrowDown", 40);
    case Key::Home: return describe_named("Home", 36);
    case Key::End: return describe_named("End", 35);
    case Key::PageUp: return describe_named("PageUp", 33);
    case Key::PageDown: return describe_named("PageDown", 34);
    case Key::Tab:
    // BackTab is described as Tab; its shift comes from the modifiers in key_events.
    case Key::BackTab: return describe_named("Tab", 9);
    case Key::Escape: return describe_named("Escape", 27);
    case Key::Character: return describe_character(press.character);
  }
  // Only reached for a value outside the enumerators: an empty key with virtual key 0.
  return describe_named("", 0);
}

}  // namespace

std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<KeyPress> press_key_for_name(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.press;
  }
  return std::nullopt;
}

KeyEvents key_events(const KeyPress& press) {
  const KeyDescription d = describe(press);
  std::uint8_t modifiers = press.modifiers;
  // BackTab always carries shift, even when a caller's KeyPress lacks the bit. OR-ing it again is
  // harmless.
  if (press.key == Key::BackTab) modifiers |= kShift;

  // Starts as rawKeyDown, which types nothing; it is upgraded below when the press should produce
  // text.
  Json down = {{"type", "rawKeyDown"},
               {"modifiers", modifiers},
               {"key", d.key},
               {"code", d.code},
               {"windowsVirtualKeyCode", d.virtual_key}};
  // Shift alone still types; any other modifier makes it a chord.
  if ((press.modifiers & (kCtrl | kAlt | kMeta)) == 0 && d.text) {
    // For example, "ctrl+a" has kCtrl set, so it stays rawKeyDown with no text. Plain 'a' becomes
    // keyDown with text "a".
    down["type"] = "keyDown";
    down["text"] = *d.text;
  }
  // Only ctrl alone qualifies; ctrl+shift+a gets no selectAll command.
  if (press.key == Key::Character && press.character == U'a' && press.modifiers == kCtrl) {
    down["commands"] = Json::array({"selectAll"});
  }
  down["autoRepeat"] = press.repeat;

  // The release keeps key, code, virtual key and modifiers. Erasing a field that was never set
  // does nothing.
  Json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  up.erase("autoRepeat");
  up.erase("commands");
  return {std::move(down), std::move(up)};
}

awaitable<Status> dispatch_key_press(CdpConnection& connection, const KeyPress& press) {
  KeyEvents events = key_events(press);
  // The release is only sent after the press was written; a failed press stops here.
  auto down = co_await send_cdp(connection, "Input.dispatchKeyEvent", std::move(events.down));
  if (!down) co_return std::move(down).error();
  auto up = co_await send_cdp(connection, "Input.dispatchKeyEvent", std::move(events.up));
  if (!up) co_return std::move(up).error();
  co_return ok_status();
}

}  // namespace vorn
