/*
 * Checks how key names become key presses and how a press becomes the pair of JSON key events sent
 * to the browser. press_key_for_name maps a known name to a KeyPress, key_events turns that press
 * into a down event and an up event, and lower_ascii is the step applied to a name before the
 * lookup. The tables fix the exact down event for each case, while the up event is always checked
 * as that down event rewritten, so the two halves must change together.
 */
#include "main/key_input.h"

#include <gtest/gtest.h>

#include "support/json.h"

namespace vorn {
namespace {

// Parses an expected-event literal; the result is dereferenced without a check, so every literal
// in the tables must be well-formed JSON.
Json json(std::string_view text) { return *parse_json(text); }

// One named key and the exact down event it must produce, written as JSON text and compared after
// parsing.
struct KeyCase {
  std::string_view name;
  std::string_view down;  // the press event; the release is checked apart
};

// Every name but the two history steps, which send no key event.
const KeyCase kKeyCases[] = {
    {"backspace", R"({"autoRepeat":false,"code":"Backspace","key":"Backspace","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":8})"},
    {"enter", R"({"autoRepeat":false,"code":"Enter","key":"Enter","modifiers":0,"text":"\r","type":"keyDown","windowsVirtualKeyCode":13})"},
    {"left", R"({"autoRepeat":false,"code":"ArrowLeft","key":"ArrowLeft","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":37})"},
    {"right", R"({"autoRepeat":false,"code":"ArrowRight","key":"ArrowRight","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":39})"},
    {"up", R"({"autoRepeat":false,"code":"ArrowUp","key":"ArrowUp","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":38})"},
    {"down", R"({"autoRepeat":false,"code":"ArrowDown","key":"ArrowDown","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":40})"},
    {"home", R"({"autoRepeat":false,"code":"Home","key":"Home","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":36})"},
    {"end", R"({"autoRepeat":false,"code":"End","key":"End","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":35})"},
    {"pageup", R"({"autoRepeat":false,"code":"PageUp","key":"PageUp","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":33})"},
    {"pagedown", R"({"autoRepeat":false,"code":"PageDown","key":"PageDown","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":34})"},
    {"tab", R"({"autoRepeat":false,"code":"Tab","key":"Tab","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":9})"},
    {"shift+tab", R"({"autoRepeat":false,"code":"Tab","key":"Tab","modifiers":8,"type":"rawKeyDown","windowsVirtualKeyCode":9})"},
    {"space", R"({"autoRepeat":false,"code":"Space","key":" ","modifiers":0,"text":" ","type":"keyDown","windowsVirtualKeyCode":32})"},
    {"ctrl+a", R"({"autoRepeat":false,"code":"KeyA","commands":["selectAll"],"key":"a","modifiers":2,"type":"rawKeyDown","windowsVirtualKeyCode":65})"},
    {"escape", R"({"autoRepeat":false,"code":"Escape","key":"Escape","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":27})"},
};

// For every table entry the name must resolve, the down event must equal the literal, and the up
// event must equal that literal with type "keyUp" and text, autoRepeat and commands removed.
// Example: for "enter" the up event keeps code, key, modifiers 0 and windowsVirtualKeyCode 13 but
// loses "text":"\r".
TEST(KeyInput, EachNamedKeySendsItsPressAndARelease) {
  for (const KeyCase& c : kKeyCases) {
    // One loop covers every entry, so the trace labels a failure with the key name that caused it.
    SCOPED_TRACE(c.name);
    const auto press = press_key_for_name(c.name);
    // ASSERT stops the test at the first unknown name, so the dereference below never reads an
    // empty result.
    ASSERT_TRUE(press.has_value());
    const KeyEvents events = key_events(*press);
    EXPECT_EQ(events.down, json(c.down));
    // The release is the press as "keyUp" without text, repeat or commands.
    Json up = json(c.down);
    up["type"] = "keyUp";
    up.erase("text");
    up.erase("autoRepeat");
    up.erase("commands");
    EXPECT_EQ(events.up, up);
  }
}

// These two are checked at the KeyPress level only: an ArrowLeft or ArrowRight press with
// character 0 and the Alt bit.
TEST(KeyInput, HistoryNamesAreArrowsWithAlt) {
  EXPECT_EQ(press_key_for_name("back"), (KeyPress{Key::ArrowLeft, 0, kAlt}));
  EXPECT_EQ(press_key_for_name("forward"), (KeyPress{Key::ArrowRight, 0, kAlt}));
}

// The lookup is fed names passed through lower_ascii, so "PageDown" and "CTRL+A" reach it as
// "pagedown" and "ctrl+a", both of which are in the key table.
TEST(KeyInput, NamesAreComparedAfterLowerCasingAsciiLetters) {
  EXPECT_EQ(lower_ascii("Shift+TAB"), "shift+tab");
  EXPECT_TRUE(press_key_for_name(lower_ascii("PageDown")).has_value());
  EXPECT_TRUE(press_key_for_name(lower_ascii("CTRL+A")).has_value());
  // Only ASCII letters change: a dotted capital I does not become "i".
  EXPECT_EQ(lower_ascii("\xC4\xB0"), "\xC4\xB0");
}

// Names close to valid ones are rejected: a trailing space, an empty name, an extra modifier such
// as "alt+left" or "shift+a", the event key name "arrowleft" instead of "left", and "space+". No
// trimming or prefix matching takes place.
TEST(KeyInput, OtherNamesAreUnknown) {
  for (std::string_view name : {"delete", "f1", "a", "ctrl+c", "alt+left", "shift+a",
                                "enter ", "", "arrowleft", "space+"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(press_key_for_name(name).has_value());
  }
}

// The literals show the modifier bits as alt 1, ctrl 2, meta 4 and shift 8, so kCtrl | kShift
// gives 10 and all four give 15. A press with only shift, or with no modifier, is a "keyDown"
// carrying text; adding any of alt, ctrl or meta turns it into a "rawKeyDown" without text.
TEST(KeyInput, ModifierBitsAndTheirEffectOnText) {
  struct Case {
    KeyPress press;
    std::string_view down;
  };
  // Letters and digits get a "KeyX" or "DigitN" code and the upper-case ASCII code (a and A give
  // 65, z gives 90, 7 gives 55), while other characters such as "é" or "-" get an empty code and
  // 0. The "selectAll" command appears only for lower-case a with ctrl alone, so ctrl+shift+a and
  // ctrl+A carry none.
  const Case cases[] = {
      // Shift alone still types the character.
      {{Key::Character, U'a', kShift}, R"({"autoRepeat":false,"code":"KeyA","key":"a","modifiers":8,"text":"a","type":"keyDown","windowsVirtualKeyCode":65})"},
      // Any of ctrl, alt and meta makes a chord without text.
      {{Key::Enter, 0, kAlt}, R"({"autoRepeat":false,"code":"Enter","key":"Enter","modifiers":1,"type":"rawKeyDown","windowsVirtualKeyCode":13})"},
      {{Key::Enter, 0, kMeta}, R"({"autoRepeat":false,"code":"Enter","key":"Enter","modifiers":4,"type":"rawKeyDown","windowsVirtualKeyCode":13})"},
      {{Key::Character, U'z', kCtrl}, R"({"autoRepeat":false,"code":"KeyZ","key":"z","modifiers":2,"type":"rawKeyDown","windowsVirtualKeyCode":90})"},
      // selectAll only for a with ctrl and nothing else.
      {{Key::Character, U'a', kCtrl | kShift}, R"({"autoRepeat":false,"code":"KeyA","key":"a","modifiers":10,"type":"rawKeyDown","windowsVirtualKeyCode":65})"},
      {{Key::Character, U'A', kCtrl}, R"({"autoRepeat":false,"code":"KeyA","key":"A","modifiers":2,"type":"rawKeyDown","windowsVirtualKeyCode":65})"},
      // BackTab always carries shift.
      {{Key::BackTab, 0, 0}, R"({"autoRepeat":false,"code":"Tab","key":"Tab","modifiers":8,"type":"rawKeyDown","windowsVirtualKeyCode":9})"},
      {{Key::BackTab, 0, kCtrl}, R"({"autoRepeat":false,"code":"Tab","key":"Tab","modifiers":10,"type":"rawKeyDown","windowsVirtualKeyCode":9})"},
      {{Key::Tab, 0, kAlt | kCtrl | kMeta | kShift}, R"({"autoRepeat":false,"code":"Tab","key":"Tab","modifiers":15,"type":"rawKeyDown","windowsVirtualKeyCode":9})"},
      // Characters: digits, other characters, repeat flag.
      {{Key::Character, U'7'}, R"({"autoRepeat":false,"code":"Digit7","key":"7","modifiers":0,"text":"7","type":"keyDown","windowsVirtualKeyCode":55})"},
      {{Key::Character, U'\u00e9'}, R"({"autoRepeat":false,"code":"","key":"\u00e9","modifiers":0,"text":"\u00e9","type":"keyDown","windowsVirtualKeyCode":0})"},
      {{Key::Character, U'-', 0, true}, R"({"autoRepeat":true,"code":"","key":"-","modifiers":0,"text":"-","type":"keyDown","windowsVirtualKeyCode":0})"},
  };
  // The up event is checked by rule rather than by literal: same modifiers, type "keyUp", and no
  // text, commands or autoRepeat, whatever the down event carried.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.down);
    const KeyEvents events = key_events(c.press);
    EXPECT_EQ(events.down, json(c.down));
    EXPECT_EQ(events.up["type"], "keyUp");
    EXPECT_EQ(events.up["modifiers"], events.down["modifiers"]);
    EXPECT_FALSE(events.up.contains("text"));
    EXPECT_FALSE(events.up.contains("commands"));
    EXPECT_FALSE(events.up.contains("autoRepeat"));
  }
}

}  // namespace
}  // namespace vorn
