// read, assert, expect, eval and emulate requests, with ReadTarget,
// AttrCheck and EmulateViewport.
#include <gtest/gtest.h>

#include "unit/agent/read_request.h"

namespace vorn {
namespace {

using testing::expect_errors;
using testing::read_as;

// An op whose fields are all optional reads from a bare {"op":…} as the default value of its type.
TEST(CheckReading, KindsWithoutKeysReadEmpty) {
  EXPECT_EQ(read_as<action::Read>(R"({"op":"read"})"), action::Read{});
  EXPECT_EQ(read_as<action::Assert>(R"({"op":"assert"})"), action::Assert{});
  EXPECT_EQ(read_as<action::Expect>(R"({"op":"expect"})"), action::Expect{});
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate"})"), action::Emulate{});
}

TEST(CheckReading, Eval) {
  // An empty js string is accepted; only a missing or null js is refused.
  EXPECT_EQ(read_as<action::Eval>(R"({"op":"eval","js":""})").js, "");
  // The array form lists the op name first, then the fields in order.
  EXPECT_EQ(read_as<action::Eval>(R"(["eval","document.title"])").js, "document.title");
  // Array length errors count the fields after the op name. Too few fields names the struct
  // variant and its field count ("with 1 element"); too many says "in sequence". Unknown object
  // keys are refused rather than ignored.
  expect_errors({
      {R"({"op":"eval"})", "missing field `js`"},
      {R"({"op":"eval","js":null})", "invalid type: null, expected a string"},
      {R"({"op":"eval","js":"1","timeout":5})", "unknown field `timeout`, expected `js`"},
      {R"(["eval"])", "invalid length 0, expected struct variant Action::Eval with 1 element"},
      {R"(["eval","a","b"])", "invalid length 2, expected 1 element in sequence"},
  });
}

TEST(CheckReading, ReadTargets) {
  // A target is an object with ref and/or selector. A key left out reads as nullopt.
  action::Read two = read_as<action::Read>(R"({"op":"read","targets":[{"ref":"e1"},{"selector":"h1"}]})");
  ASSERT_TRUE(two.targets.has_value());
  EXPECT_EQ(*two.targets,
            (std::vector<ReadTarget>{{"e1", std::nullopt}, {std::nullopt, "h1"}}));
  action::Read empty = read_as<action::Read>(R"({"op":"read","targets":[]})");
  ASSERT_TRUE(empty.targets.has_value());
  // An empty list is kept as present and empty, while a null list, as next, reads the same as an
  // absent one.
  EXPECT_TRUE(empty.targets->empty());
  EXPECT_EQ(read_as<action::Read>(R"({"op":"read","targets":null})").targets, std::nullopt);
  // A target may also be a two-element array [ref, selector].
  action::Read pair = read_as<action::Read>(R"({"op":"read","targets":[["e1",null]]})");
  EXPECT_EQ(pair.targets, (std::vector<ReadTarget>{{"e1", std::nullopt}}));
  EXPECT_EQ(read_as<action::Read>(R"({"op":"read","limit":0})").limit, 0u);
  // The array form of read takes four fields in this order: ref, selector, targets, limit.
  action::Read only_ref = read_as<action::Read>(R"(["read","e1",null,null,null])");
  EXPECT_EQ(only_ref.ref, "e1");
  EXPECT_EQ(only_ref.targets, std::nullopt);
  // limit is an unsigned size, so negative and fractional numbers are both refused. An unknown key
  // inside a target names only ref and selector as allowed.
  expect_errors({
      {R"({"op":"read","targets":[5]})", "invalid type: integer `5`, expected struct ReadTarget"},
      {R"({"op":"read","targets":[null]})", "invalid type: null, expected struct ReadTarget"},
      {R"({"op":"read","targets":{"ref":"e1"}})", "invalid type: map, expected a sequence"},
      {R"({"op":"read","targets":[["e1"]]})",
       "invalid length 1, expected struct ReadTarget with 2 elements"},
      {R"({"op":"read","targets":[["e1",null,null]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"read","targets":[{"ref":"e1","limit":5}]})",
       "unknown field `limit`, expected `ref` or `selector`"},
      {R"({"op":"read","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"read","limit":2.5})", "invalid type: floating point `2.5`, expected usize"},
      {R"({"op":"read","text":1})",
       "unknown field `text`, expected one of `ref`, `selector`, `targets`, `limit`"},
      {R"(["read","e1"])", "invalid length 1, expected struct variant Action::Read with 4 elements"},
      {R"(["read",null,null,null,null,null])", "invalid length 5, expected 4 elements in sequence"},
  });
}

TEST(CheckReading, Assert) {
  // A count of zero is kept rather than treated as absent.
  EXPECT_EQ(read_as<action::Assert>(R"({"op":"assert","count":0})").count, 0u);
  EXPECT_EQ(read_as<action::Assert>(R"({"op":"assert","visible":null})").visible, std::nullopt);
  // attr takes {"name","value"} or a [name, value] pair. A null value reads as nullopt, while name
  // is required.
  action::Assert attr = read_as<action::Assert>(R"({"op":"assert","attr":{"name":"type","value":null}})");
  EXPECT_EQ(attr.attr, (AttrCheck{"type", std::nullopt}));
  EXPECT_EQ(read_as<action::Assert>(R"({"op":"assert","attr":["type","email"]})").attr,
            (AttrCheck{"type", "email"}));
  // 4294967296 is 2^32, one past the largest u32. With both visible and count wrong, the error
  // names count, which comes before visible in the field list, so errors follow field order rather
  // than the order in the text.
  expect_errors({
      {R"({"op":"assert","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"assert","visible":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"assert","visible":1,"count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"assert","attr":true})", "invalid type: boolean `true`, expected struct AttrCheck"},
      {R"({"op":"assert","attr":{}})", "missing field `name`"},
      {R"({"op":"assert","attr":{"value":"x"}})", "missing field `name`"},
      {R"({"op":"assert","attr":{"name":"type","equals":"x"}})",
       "unknown field `equals`, expected `name` or `value`"},
      {R"({"op":"assert","attr":["type"]})",
       "invalid length 1, expected struct AttrCheck with 2 elements"},
      {R"({"op":"assert","contains":"x"})",
       "unknown field `contains`, expected one of `ref`, `selector`, `count`, `visible`, `text`, "
       "`value`, `checked`, `attr`, `url_contains`, `title_contains`"},
      {R"(["assert",null,null,null,null,null,null,null,null,null])",
       "invalid length 9, expected struct variant Action::Assert with 10 elements"},
  });
  // Ten fields after "assert": null ref, selector "li", then count 3 and seven nulls.
  EXPECT_EQ(read_as<action::Assert>(R"(["assert",null,"li",3,null,null,null,null,null,null,null])").count,
            3u);
}

TEST(CheckReading, Expect) {
  // status is a signed 64-bit value, so -1 is accepted.
  EXPECT_EQ(read_as<action::Expect>(R"({"op":"expect","status":-1})").status, -1);
  EXPECT_EQ(read_as<action::Expect>(R"({"op":"expect","failed":null})").failed, std::nullopt);
  // 9223372036854775808 is 2^63, one past the largest i64. Even an integral float such as 200.0,
  // or a quoted "200", is refused.
  expect_errors({
      {R"({"op":"expect","status":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"expect","status":200.0})", "invalid type: floating point `200.0`, expected i64"},
      {R"({"op":"expect","status":"200"})", "invalid type: string \"200\", expected i64"},
      {R"({"op":"expect","failed":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"op":"expect","url":"x"})",
       "unknown field `url`, expected one of `url_contains`, `method`, `failed`, `status`, "
       "`body_contains`"},
      {R"(["expect","x"])", "invalid length 1, expected struct variant Action::Expect with 5 elements"},
      {R"(["expect",null,null,null,null,null,null])",
       "invalid length 6, expected 5 elements in sequence"},
  });
}

TEST(CheckReading, Emulate) {
  // viewport reads the same from {"width","height"} and from a [width, height] pair.
  const EmulateViewport phone{390, 844};
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate","viewport":{"width":390,"height":844}})").viewport,
            phone);
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate","viewport":[390,844]})").viewport, phone);
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate","viewport":{"width":100,"height":100}})").viewport,
            (EmulateViewport{100, 100}));
  // cpu is an f64, so the integer 4 is accepted and reads as 4.0, unlike the integer fields above,
  // which refuse floats.
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate","cpu":4})").cpu, 4.0);
  EXPECT_EQ(read_as<action::Emulate>(R"({"op":"emulate","clear":null})").clear, std::nullopt);
  // viewport needs both width and height, as unsigned 32-bit numbers. When both are missing, width
  // is reported first.
  expect_errors({
      {R"({"op":"emulate","viewport":[390,844,2]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"emulate","viewport":[390]})",
       "invalid length 1, expected struct EmulateViewport with 2 elements"},
      {R"({"op":"emulate","viewport":390})", "invalid type: integer `390`, expected struct EmulateViewport"},
      {R"({"op":"emulate","viewport":{}})", "missing field `width`"},
      {R"({"op":"emulate","viewport":{"height":800}})", "missing field `width`"},
      {R"({"op":"emulate","viewport":{"width":390}})", "missing field `height`"},
      {R"({"op":"emulate","viewport":{"width":-1,"height":800}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"op":"emulate","viewport":{"width":1,"height":2,"scale":3}})",
       "unknown field `scale`, expected `width` or `height`"},
      {R"({"op":"emulate","cpu":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"op":"emulate","clear":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"emulate","network":3})", "invalid type: integer `3`, expected a string"},
      {R"({"op":"emulate","zoom":3})",
       "unknown field `zoom`, expected one of `viewport`, `network`, `cpu`, `theme`, `clear`"},
      {R"(["emulate"])", "invalid length 0, expected struct variant Action::Emulate with 5 elements"},
      {R"(["emulate",null,null,null,null,null,null])",
       "invalid length 6, expected 5 elements in sequence"},
  });
}

}  // namespace
}  // namespace vorn
