// Reading the "op" tag and the rules shared by every request record.
#include <gtest/gtest.h>

#include "unit/agent/read_request.h"

namespace vorn {
namespace {

using testing::expect_errors;
using testing::json;
using testing::read_as;
using testing::read_error;
using testing::read_ok;

// Every op name in declaration order; an unknown-op message quotes this whole list, so adding or
// moving an op changes each expectation built from it.
const std::string kAllOps =
    "one of `state`, `inspect`, `screenshot`, `hover`, `navigate`, `click`, `type`, `press`, "
    "`scroll`, `wait`, `eval`, `read`, `assert`, `fill`, `upload`, `drag`, `tabs`, `network`, "
    "`emulate`, `evidence`, `replay`, `cookies`, `storage`, `expect`, `explore`, `close`";

// The tag is checked before any other field: an object or empty array without it reports a missing
// `op`, a wrong type names what it got, and a name must match exactly, case and spaces included.
// Values that are neither objects nor arrays fail as a whole.
TEST(ActionTag, BadOrMissingTagDecidesTheMessage) {
  expect_errors({
      {R"({})", "missing field `op`"},
      {R"({"url":"x"})", "missing field `op`"},
      {R"({"url":5,"zzz":[]})", "missing field `op`"},
      {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"op":null})", "invalid type: null, expected variant identifier"},
      {R"({"op":["click"]})", "invalid type: sequence, expected variant identifier"},
      {R"({"op":"Click"})", "unknown variant `Click`, expected " + kAllOps},
      {R"({"op":"click "})", "unknown variant `click `, expected " + kAllOps},
      {R"({"op":""})", "unknown variant ``, expected " + kAllOps},
      // A field that sorts before "op" and is wrong does not get a say.
      {R"({"clear":"x","op":"nope"})", "unknown variant `nope`, expected " + kAllOps},
      {R"({"aaa":1,"op":"eval"})", "unknown field `aaa`, expected `js`"},
      {R"([])", "missing field `op`"},
      {R"([5,1])", "invalid type: integer `5`, expected variant identifier"},
      {R"(["Close"])", "unknown variant `Close`, expected " + kAllOps},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Action"},
      {R"(null)", "invalid type: null, expected internally tagged enum Action"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum Action"},
      {R"("click")", "invalid type: string \"click\", expected internally tagged enum Action"},
      {R"(2.5)", "invalid type: floating point `2.5`, expected internally tagged enum Action"},
  });
}

TEST(ActionTag, EveryOpNamesItsKindInOrder) {
  const char* ops[] = {"state",  "inspect", "screenshot", "hover",   "navigate", "click",
                       "type",   "press",   "scroll",     "wait",    "eval",     "read",
                       "assert", "fill",    "upload",     "drag",    "tabs",     "network",
                       "emulate", "evidence", "replay",   "cookies", "storage",  "expect",
                       "explore", "close"};
  // identify_action_op returns each name's position in the list; those positions match Action's
  // variant index where later tests check it, state 0 and close 25.
  for (std::size_t i = 0; i < std::size(ops); ++i) {
    // SCOPED_TRACE adds the op name to any failure in this iteration.
    SCOPED_TRACE(ops[i]);
    Result<std::size_t> index = identify_action_op(ops[i]);
    // ASSERT_TRUE returns from the whole test on failure, so a failed result is never
    // dereferenced.
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(*index, i);
  }
}

TEST(ActionTag, LaterRepeatedOpWins) {
  // With a repeated key the later value counts: this reads as state, index 0.
  EXPECT_EQ(read_ok(R"({"op":"click","op":"state"})").index(), 0u);
}

TEST(ActionTag, CloseIgnoresEverythingAfterItsTag) {
  // close accepts any further keys or array elements, whatever their types; 25 is its position in
  // the op list.
  EXPECT_EQ(read_ok(R"({"op":"close","url":[1,2]})").index(), 25u);
  EXPECT_EQ(read_ok(R"({"op":"close","js":null,"zz":{"a":1}})").index(), 25u);
  EXPECT_EQ(read_ok(R"(["close",1,2])").index(), 25u);
  EXPECT_EQ(read_ok(R"(["close"])").index(), 25u);
}

// Declared fields are listed in declaration order, not sorted: one stands alone, two are joined by
// "or", more follow "one of".
TEST(RecordRules, UndeclaredKeysListTheDeclaredOnesInOrder) {
  expect_errors({
      {R"({"op":"eval","js":"1","zz":1})", "unknown field `zz`, expected `js`"},
      {R"({"op":"upload","x":1})", "unknown field `x`, expected `ref` or `files`"},
      {R"({"op":"click","a":1})", "unknown field `a`, expected one of `ref`, `selector`, `x`, `y`"},
      // Matching is exact, letter case included.
      {R"({"op":"eval","JS":"1"})", "unknown field `JS`, expected `js`"},
  });
}

// Members are visited by ascending key whatever their order in the text, so the reported error
// belongs to the smallest faulty key: "b" precedes "text" and wins, while "text" precedes "z" and
// wins.
TEST(RecordRules, MembersAreReadInAscendingKeyOrder) {
  expect_errors({
      // "clear" sorts before "text", whatever the order in the text.
      {R"({"op":"type","text":5,"clear":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"op":"type","clear":true,"text":5})", "invalid type: integer `5`, expected a string"},
      // An undeclared key fails when it is reached, before later bad values.
      {R"({"op":"type","b":1,"text":5})",
       "unknown field `b`, expected one of `text`, `clear`, `ref`, `selector`"},
      {R"({"op":"type","text":5,"z":1})", "invalid type: integer `5`, expected a string"},
      // Required fields are tested only after every present member was read.
      {R"({"op":"type","zz":1})",
       "unknown field `zz`, expected one of `text`, `clear`, `ref`, `selector`"},
      {R"({"op":"upload"})", "missing field `ref`"},
  });
}

// A null is a wrong type for a required string or a defaulted boolean, yet for an optional field
// it reads as absent.
TEST(RecordRules, PresenceOfRequiredOptionalAndDefaulted) {
  expect_errors({
      {R"({"op":"eval","js":null})", "invalid type: null, expected a string"},
      {R"({"op":"type","text":"a","clear":null})", "invalid type: null, expected a boolean"},
  });
  EXPECT_EQ(read_as<action::Wait>(R"({"op":"wait","network_idle":null})").network_idle,
            std::nullopt);
  // An absent defaulted boolean reads as false.
  EXPECT_EQ(read_as<action::Type>(R"({"op":"type","text":"a"})").clear, false);
}

TEST(RecordRules, ValuesAreRenderedInMessages) {
  expect_errors({
      {R"({"op":"tabs","select":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"tabs","select":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"op":"tabs","select":true})", "invalid type: boolean `true`, expected usize"},
      {R"({"op":"tabs","select":false})", "invalid type: boolean `false`, expected usize"},
      {R"({"op":"tabs","select":[1]})", "invalid type: sequence, expected usize"},
      {R"({"op":"tabs","select":{"a":1}})", "invalid type: map, expected usize"},
      {R"({"op":"tabs","select":"7"})", "invalid type: string \"7\", expected usize"},
      {R"({"op":"tabs","select":"a\"b\\c"})",
       R"(invalid type: string "a\"b\\c", expected usize)"},
      {R"({"op":"tabs","select":"x\ny\tz\r\u0000\u0001\u001f\u007f"})",
       R"(invalid type: string "x\ny\tz\r\0\u{1}\u{1f}\u{7f}", expected usize)"},
      {R"({"op":"tabs","select":"é ✓ 'q'"})", "invalid type: string \"é ✓ 'q'\", expected usize"},
      {R"({"op":"expect","status":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"op":"scroll","dy":-9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected i32"},
      {R"({"op":"scroll","dy":1e2})", "invalid type: floating point `100.0`, expected i32"},
  });
}

// Each width rejects the first value past either end and accepts the end itself: u8 takes 255 but
// not 256, i32 takes -2147483648 but not 2147483648.
TEST(RecordRules, IntegerRangesOfEveryWidth) {
  expect_errors({
      {R"({"op":"drag","steps":256})", "invalid value: integer `256`, expected u8"},
      {R"({"op":"screenshot","width":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"wait","timeout_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"scroll","dy":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"op":"scroll","dy":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"op":"expect","status":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  });
  // Values at the very top of each range read back exactly, up to the u64 maximum for replay's
  // from.
  EXPECT_EQ(read_as<action::Drag>(R"({"op":"drag","steps":255})").steps, 255);
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","width":4294967295})").width,
            4294967295u);
  EXPECT_EQ(read_as<action::Replay>(R"({"op":"replay","from":18446744073709551615})").from,
            18446744073709551615u);
  EXPECT_EQ(read_as<action::Scroll>(R"({"op":"scroll","dy":-2147483648})").dy, INT32_MIN);
  EXPECT_EQ(read_as<action::Expect>(R"({"op":"expect","status":-9223372036854775808})").status,
            INT64_MIN);
  // Integers beyond the 64-bit range are floats.
  EXPECT_EQ(read_error(R"({"op":"replay","from":18446744073709551616})").rfind(
                "invalid type: floating point `", 0),
            0u);
}

// In the array form elements fill the kind's fields in declared order. Too few gives "invalid
// length n, expected struct variant ... with k elements", too many gives "expected k elements in
// sequence". state and wait reject even an empty array form, inspect and navigate a one-element
// one.
TEST(RecordRules, ArrayFormLengths) {
  expect_errors({
      {R"(["click","e1"])", "invalid length 1, expected struct variant Action::Click with 4 elements"},
      {R"(["click",null,null,null,null,5])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["state"])", "invalid type: sequence, expected struct variant Action::State"},
      {R"(["inspect","text"])", "invalid type: sequence, expected struct variant Action::Inspect"},
      {R"(["navigate","x"])", "invalid type: sequence, expected struct variant Action::Navigate"},
      {R"(["wait"])", "invalid type: sequence, expected struct variant Action::Wait"},
      {R"(["eval"])", "invalid length 0, expected struct variant Action::Eval with 1 element"},
      {R"(["eval","a","b"])", "invalid length 2, expected 1 element in sequence"},
      // An element's own fault comes before a surplus.
      {R"(["tabs","x",2])", "invalid type: string \"x\", expected usize"},
  });
  // Four elements fill ref, selector, x and y; the nulls leave the last three unset, so the result
  // equals a default Click with ref "e1".
  action::Click click = read_as<action::Click>(R"(["click","e1",null,null,null])");
  action::Click expected;
  expected.ref = "e1";
  EXPECT_EQ(click, expected);
}

// parse_actions reads both record forms and returns the first failure alone: the second element
// lacks op, so the third's bad tag is never reported. An empty list reads as an empty success.
TEST(ParseActions, ReadsEachValueInOrderAndStopsAtTheFirstFailure) {
  Json list = json(R"([{"op":"tabs"},["eval","1"],{"op":"close"}])");
  Result<std::vector<Action>> actions = parse_actions(list.get_ref<const Json::array_t&>());
  ASSERT_TRUE(actions.ok());
  ASSERT_EQ(actions->size(), 3u);
  EXPECT_EQ((*actions)[0], Action(action::Tabs{}));
  EXPECT_EQ((*actions)[1], Action(action::Eval{"1"}));
  EXPECT_EQ((*actions)[2].index(), 25u);

  Json bad = json(R"([{"op":"tabs"},{"url":"x"},{"op":5}])");
  Result<std::vector<Action>> failed = parse_actions(bad.get_ref<const Json::array_t&>());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "missing field `op`");

  Result<std::vector<Action>> none = parse_actions({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace vorn
