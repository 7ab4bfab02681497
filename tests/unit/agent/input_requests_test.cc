// hover, click, type, press, scroll, fill, upload and drag requests, with
// DragPoint and FillField.
#include <gtest/gtest.h>

#include "unit/agent/read_request.h"

namespace vorn {
namespace {

using testing::expect_errors;
using testing::read_as;

// A request holding only "op" reads back equal to a default-constructed action. Absent ref,
// selector and coordinates therefore stay unset and are not reading errors.
TEST(InputReading, EmptyTargetsAreLeftToTheExecutor) {
  EXPECT_EQ(read_as<action::Hover>(R"({"op":"hover"})"), action::Hover{});
  EXPECT_EQ(read_as<action::Click>(R"({"op":"click"})"), action::Click{});
  EXPECT_EQ(read_as<action::Scroll>(R"({"op":"scroll"})"), action::Scroll{});
  EXPECT_EQ(read_as<action::Drag>(R"({"op":"drag"})"), action::Drag{});
}

TEST(InputReading, TargetsAndPoints) {
  // An explicit null for ref, x or y reads the same as leaving the key out.
  action::Click click = read_as<action::Click>(R"({"op":"click","ref":"e3","x":null,"y":null})");
  EXPECT_EQ(click.ref, "e3");
  EXPECT_EQ(click.selector, std::nullopt);
  EXPECT_EQ(click.x, std::nullopt);

  // Coordinates are f64, so the integer 10 is accepted and reads as 10.0.
  action::Hover hover = read_as<action::Hover>(R"({"op":"hover","x":10,"y":20.5})");
  EXPECT_EQ(hover.x, 10.0);
  EXPECT_EQ(hover.y, 20.5);

  // The array form gives the fields by position after the op name. For hover the order is ref,
  // selector, x, y, so [null, null, 1, 2] sets only x and y.
  action::Hover at = read_as<action::Hover>(R"(["hover",null,null,1,2])");
  EXPECT_EQ(at.ref, std::nullopt);
  EXPECT_EQ(at.x, 1.0);
  EXPECT_EQ(at.y, 2.0);

  // clear is optional in the object form and defaults to false.
  action::Type type = read_as<action::Type>(R"({"op":"type","text":"hi","selector":"#q"})");
  EXPECT_EQ(type.text, "hi");
  EXPECT_FALSE(type.clear);
  EXPECT_EQ(type.selector, "#q");

  EXPECT_EQ(read_as<action::Press>(R"(["press","Enter"])").key, "Enter");
}

// dy reads as a signed 32-bit integer and steps as an unsigned 8-bit integer. Zero and large but
// in-range values such as 6000 pass through unchanged.
TEST(InputReading, ScrollAndDragNumbers) {
  EXPECT_EQ(read_as<action::Scroll>(R"({"op":"scroll","dy":120})").dy, 120);
  EXPECT_EQ(read_as<action::Scroll>(R"({"op":"scroll","dy":0})").dy, 0);
  EXPECT_EQ(read_as<action::Scroll>(R"({"op":"scroll","dy":6000})").dy, 6000);
  EXPECT_EQ(read_as<action::Drag>(R"({"op":"drag","steps":100})").steps, 100);
  EXPECT_EQ(read_as<action::Drag>(R"({"op":"drag","steps":null})").steps, std::nullopt);
  // Whole-valued floats are refused by type, not rounded: 120.0 and 1e2 both fail, and 1e2 is
  // reported as 100.0. Out-of-range integers fail by value: 3000000000 is above the i32 maximum of
  // 2147483647, 300 is above the u8 maximum of 255, and -1 is below u8's zero. A numeric string is
  // not taken as an f64.
  expect_errors({
      {R"({"op":"scroll","dy":2.5})", "invalid type: floating point `2.5`, expected i32"},
      {R"({"op":"scroll","dy":120.0})", "invalid type: floating point `120.0`, expected i32"},
      {R"({"op":"scroll","dy":1e2})", "invalid type: floating point `100.0`, expected i32"},
      {R"({"op":"scroll","dy":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"op":"drag","steps":300})", "invalid value: integer `300`, expected u8"},
      {R"({"op":"drag","steps":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"op":"drag","steps":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"op":"hover","x":"1"})", "invalid type: string \"1\", expected f64"},
  });
}

TEST(InputReading, DragPoints) {
  // A DragPoint is an object with only ref, x and y, or an array of exactly those three. A short
  // array reports the struct's expected length, and a long array reports the count of elements in
  // the sequence.
  expect_errors({
      {R"({"op":"drag","from":5,"to":{"ref":"e2"}})",
       "invalid type: integer `5`, expected struct DragPoint"},
      {R"({"op":"drag","from":{"ref":"e1","z":1}})",
       "unknown field `z`, expected one of `ref`, `x`, `y`"},
      {R"({"op":"drag","from":["e1"]})", "invalid length 1, expected struct DragPoint with 3 elements"},
      {R"({"op":"drag","from":[null,1,2,3]})", "invalid length 4, expected 3 elements in sequence"},
  });
  // A null from stays unset, while an object to that gives only ref sets just that field.
  action::Drag drag = read_as<action::Drag>(R"({"op":"drag","from":null,"to":{"ref":"e2"}})");
  EXPECT_EQ(drag.from, std::nullopt);
  ASSERT_TRUE(drag.to.has_value());
  EXPECT_EQ(drag.to->ref, "e2");
  // The drag array form is from, to, steps, and each point inside it may be written either as a
  // three-element array or as an object.
  action::Drag arrays = read_as<action::Drag>(R"(["drag",[null,1,2],{"x":3,"y":4},5])");
  EXPECT_EQ(arrays.from, (DragPoint{std::nullopt, 1.0, 2.0}));
  EXPECT_EQ(arrays.to, (DragPoint{std::nullopt, 3.0, 4.0}));
  EXPECT_EQ(arrays.steps, 5);
}

TEST(InputReading, RequiredKeysAndUndeclaredKeys) {
  // Unknown-key messages list the declared keys in declaration order. For upload, a missing ref is
  // reported even when files is present, so ref is checked first. clear may be left out, but an
  // explicit null is refused rather than treated as false.
  expect_errors({
      {R"({"op":"type","clear":true})", "missing field `text`"},
      {R"({"op":"type","text":"a","clear":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"press"})", "missing field `key`"},
      {R"({"op":"press","key":"x","ref":"e1"})", "unknown field `ref`, expected `key`"},
      {R"({"op":"fill"})", "missing field `fields`"},
      {R"({"op":"upload"})", "missing field `ref`"},
      {R"({"op":"upload","files":["a.txt"]})", "missing field `ref`"},
      {R"({"op":"upload","ref":"e1"})", "missing field `files`"},
      {R"({"op":"upload","ref":"e1","files":"a.txt"})",
       "invalid type: string \"a.txt\", expected a sequence"},
      {R"({"op":"upload","ref":"e1","files":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"op":"hover","z":1})", "unknown field `z`, expected one of `ref`, `selector`, `x`, `y`"},
      {R"({"op":"type","text":"a","z":1})",
       "unknown field `z`, expected one of `text`, `clear`, `ref`, `selector`"},
      {R"({"op":"scroll","by":1})", "unknown field `by`, expected one of `dy`, `to`, `ref`"},
      {R"({"op":"fill","form":1})", "unknown field `form`, expected `fields`"},
      {R"({"op":"drag","path":1})", "unknown field `path`, expected one of `from`, `to`, `steps`"},
  });
  // The files order in the request is kept in the resulting vector.
  action::Upload upload = read_as<action::Upload>(R"({"op":"upload","ref":"e1","files":["a","b"]})");
  EXPECT_EQ(upload.ref, "e1");
  EXPECT_EQ(upload.files, (std::vector<std::string>{"a", "b"}));
}

TEST(InputReading, FillFields) {
  // An empty fields list is accepted and yields no fields.
  EXPECT_TRUE(read_as<action::Fill>(R"({"op":"fill","fields":[]})").fields.empty());
  // A bad entry anywhere fails the whole request; in one case the second entry's integer value
  // fails even though the first entry is valid. The FillField array form is ref, selector, value,
  // append. With two elements value is missing, so it fails, and five elements is one too many.
  expect_errors({
      {R"({"op":"fill","fields":[{"ref":"e1"}]})", "missing field `value`"},
      {R"({"op":"fill","fields":[null]})", "invalid type: null, expected struct FillField"},
      {R"({"op":"fill","fields":{"ref":"e1"}})", "invalid type: map, expected a sequence"},
      {R"({"op":"fill","fields":[{"ref":"e1","value":"x","name":"q"}]})",
       "unknown field `name`, expected one of `ref`, `selector`, `value`, `append`"},
      {R"({"op":"fill","fields":[{"value":"x"},{"value":1}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op":"fill","fields":[["e1",null]]})",
       "invalid length 2, expected struct FillField with 4 elements"},
      {R"({"op":"fill","fields":[["e1",null,"v",true,1]]})",
       "invalid length 5, expected 4 elements in sequence"},
  });
  // A three-element FillField array omits append, which then defaults to false. Object and array
  // entries can be mixed in the same list.
  action::Fill fill = read_as<action::Fill>(
      R"({"op":"fill","fields":[["e1",null,"text"],{"selector":"#c","value":"on","append":true}]})");
  ASSERT_EQ(fill.fields.size(), 2u);
  EXPECT_EQ(fill.fields[0], (FillField{"e1", std::nullopt, "text", false}));
  EXPECT_EQ(fill.fields[1], (FillField{std::nullopt, "#c", "on", true}));
}

TEST(InputReading, ArrayForms) {
  // An action's array form must list every field, with null for unused ones, and the reported
  // counts exclude the op name. A short array names the struct variant and its full field count,
  // while a long one reports the expected number of elements in the sequence.
  expect_errors({
      {R"(["press"])", "invalid length 0, expected struct variant Action::Press with 1 element"},
      {R"(["press","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["type"])", "invalid length 0, expected struct variant Action::Type with 4 elements"},
      {R"(["type","a"])", "invalid length 2, expected struct variant Action::Type with 4 elements"},
      {R"(["type","a",true])", "invalid length 2, expected struct variant Action::Type with 4 elements"},
      {R"(["type","a",true,null])",
       "invalid length 3, expected struct variant Action::Type with 4 elements"},
      {R"(["type","a",true,null,null,null])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["hover",null])", "invalid length 1, expected struct variant Action::Hover with 4 elements"},
      {R"(["scroll",1])", "invalid length 1, expected struct variant Action::Scroll with 3 elements"},
      {R"(["fill"])", "invalid length 0, expected struct variant Action::Fill with 1 element"},
      {R"(["upload","e1"])", "invalid length 1, expected struct variant Action::Upload with 2 elements"},
      {R"(["drag",null,null])", "invalid length 2, expected struct variant Action::Drag with 3 elements"},
      {R"(["drag",null,null,null,null])", "invalid length 4, expected 3 elements in sequence"},
  });
  // The full type array is text, clear, ref, selector, in that order.
  action::Type type = read_as<action::Type>(R"(["type","a",true,"e1",null])");
  EXPECT_EQ(type.text, "a");
  EXPECT_TRUE(type.clear);
  EXPECT_EQ(type.ref, "e1");
}

}  // namespace
}  // namespace vorn
