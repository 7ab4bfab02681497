// state, inspect, screenshot, navigate, wait, tabs and network requests,
// with the flattened snapshot options, Format and Region.
#include <gtest/gtest.h>

#include "unit/agent/read_request.h"

namespace vorn {
namespace {

using testing::expect_errors;
using testing::read_as;

// The expectations fix the defaults the reader fills in when no option key is present, so changing
// a default in the request model breaks this test.
TEST(InspectOptionsReading, DefaultsWhenAbsent) {
  action::Inspect inspect = read_as<action::Inspect>(R"({"op":"inspect"})");
  EXPECT_EQ(inspect.options.format, Format::kText);
  EXPECT_EQ(inspect.options.since, std::nullopt);
  EXPECT_EQ(inspect.options.query, "");
  EXPECT_EQ(inspect.options.limit, std::nullopt);
  EXPECT_FALSE(inspect.options.interactive);
}

// The five option keys sit flat in the same object as each verb's own keys. Wait carries all of
// them beside its four own fields, while Navigate and State mix a few of each.
TEST(InspectOptionsReading, AllFiveKeysBesideOwnFields) {
  action::Wait wait = read_as<action::Wait>(
      R"({"op":"wait","selector":"h1","timeout_ms":500,"network_idle":true,"snapshot":true,
          "format":"json","since":"s2","query":"Buy","limit":7,"interactive":true})");
  EXPECT_EQ(wait.selector, "h1");
  EXPECT_EQ(wait.timeout_ms, 500u);
  EXPECT_EQ(wait.network_idle, true);
  EXPECT_TRUE(wait.snapshot);
  EXPECT_EQ(wait.options.format, Format::kJson);
  EXPECT_EQ(wait.options.since, "s2");
  EXPECT_EQ(wait.options.query, "Buy");
  EXPECT_EQ(wait.options.limit, 7u);
  EXPECT_TRUE(wait.options.interactive);

  // An omitted snapshot reads as false, yet a lone limit still lands in options.
  action::Navigate nav = read_as<action::Navigate>(R"({"op":"navigate","url":"http://a/","limit":3})");
  EXPECT_EQ(nav.url, "http://a/");
  EXPECT_FALSE(nav.snapshot);
  EXPECT_EQ(nav.options.limit, 3u);

  action::State state = read_as<action::State>(R"({"op":"state","snapshot":true,"query":"x"})");
  EXPECT_TRUE(state.snapshot);
  EXPECT_EQ(state.options.query, "x");
}

// Format takes either the bare variant name or a map holding exactly one variant whose value is
// null or an empty object.
TEST(FormatChoice, StringOrSingleMemberObject) {
  for (const char* request : {R"({"op":"inspect","format":"json"})",
                              R"({"op":"inspect","format":{"json":null}})",
                              R"({"op":"inspect","format":{"json":{}}})"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(read_as<action::Inspect>(request).options.format, Format::kJson);
  }
  EXPECT_EQ(read_as<action::Inspect>(R"({"op":"inspect","format":{"text":null}})").options.format,
            Format::kText);
  // A variant payload other than null or {} fails as "expected unit". A map with zero or two keys
  // fails the single-key rule. An unknown or wrongly cased name is an unknown variant, even as a
  // map key. Null, numbers and arrays are neither string nor map.
  expect_errors({
      {R"({"op":"inspect","format":{"json":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"inspect","format":{"json":[]}})", "invalid type: sequence, expected unit"},
      {R"({"op":"inspect","format":{"json":{"a":1}}})", "invalid type: map, expected unit"},
      {R"({"op":"inspect","format":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"inspect","format":{"json":null,"text":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"op":"inspect","format":"html"})", "unknown variant `html`, expected `text` or `json`"},
      {R"({"op":"inspect","format":"JSON"})", "unknown variant `JSON`, expected `text` or `json`"},
      {R"({"op":"inspect","format":{"html":1}})",
       "unknown variant `html`, expected `text` or `json`"},
      {R"({"op":"inspect","format":null})", "invalid type: null, expected string or map"},
      {R"({"op":"inspect","format":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"op":"inspect","format":["json"]})", "invalid type: sequence, expected string or map"},
  });
}

TEST(FlattenedOptions, OrderOfFaults) {
  // Each case pins which one message wins. Without url, the missing url beats a bad limit. With
  // url, a bad limit beats the unknown region key. A bad snapshot beats the earlier unknown aaa
  // key. With b before a, the leftover reported is a, so leftovers are not named in textual order.
  expect_errors({
      {R"({"op":"inspect","query":null})", "invalid type: null, expected a string"},
      {R"({"op":"inspect","url":"x"})", "unknown field `url`"},
      {R"({"op":"state","region":"h1"})", "unknown field `region`"},
      {R"({"op":"navigate","zzz":1})", "missing field `url`"},
      {R"({"op":"navigate","url":"x","zzz":1})", "unknown field `zzz`"},
      // Own key faults, then a missing url, then option faults, then leftovers.
      {R"({"op":"navigate","limit":true})", "missing field `url`"},
      {R"({"op":"navigate","url":"x","limit":true,"region":"h1"})",
       "invalid type: boolean `true`, expected usize"},
      {R"({"op":"navigate","aaa":1,"snapshot":5})", "invalid type: integer `5`, expected a boolean"},
      {R"({"op":"navigate","url":null})", "invalid type: null, expected a string"},
      {R"({"op":"wait","b":1,"a":2})", "unknown field `a`"},
      {R"({"op":"state","snapshot":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"wait","timeout_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"inspect","interactive":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"inspect","limit":-3})", "invalid value: integer `-3`, expected usize"},
  });
  // Optional fields take null as absent, unlike query, snapshot and interactive, which reject it.
  EXPECT_EQ(read_as<action::Inspect>(R"({"op":"inspect","since":null})").options.since,
            std::nullopt);
  EXPECT_EQ(read_as<action::Wait>(R"({"op":"wait","network_idle":null})").network_idle,
            std::nullopt);
}

// Screenshot has no snapshot options; its unknown-field message lists just its own six keys. Width
// is u32, so 4294967296 is one past the largest value.
TEST(ScreenshotReading, FieldsAndUndeclaredKeys) {
  expect_errors({
      {R"({"op":"screenshot","selector":"x"})",
       "unknown field `selector`, expected one of `region`, `ref`, `labels`, `width`, `since`, "
       "`diff`"},
      {R"({"op":"screenshot","width":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"screenshot","labels":null})", "invalid type: null, expected a boolean"},
  });
  // Every non-region field is set at once, so a value landing in the wrong member shows up.
  action::Screenshot shot = read_as<action::Screenshot>(
      R"({"op":"screenshot","ref":"e4","labels":true,"width":640,"since":"f1","diff":true})");
  EXPECT_EQ(shot.ref, "e4");
  EXPECT_TRUE(shot.labels);
  EXPECT_EQ(shot.width, 640u);
  EXPECT_EQ(shot.since, "f1");
  EXPECT_TRUE(shot.diff);
}

// Region is untagged. A string, even an empty one, is a selector and null means none. A rectangle
// is either an object with exactly x, y, width and height in any key order, or a four-number
// array; fractions are kept.
TEST(RegionReading, SelectorTextOrRect) {
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","region":"h1"})").region,
            Region(std::string("h1")));
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","region":""})").region,
            Region(std::string("")));
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","region":null})").region,
            std::nullopt);
  const Region rect = Rect{0, 0, 10, 10};
  EXPECT_EQ(read_as<action::Screenshot>(
                R"({"op":"screenshot","region":{"x":0,"y":0,"width":10,"height":10}})")
                .region,
            rect);
  EXPECT_EQ(read_as<action::Screenshot>(
                R"({"op":"screenshot","region":{"height":10,"width":10,"y":0,"x":0}})")
                .region,
            rect);
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","region":[0,0,10,10]})").region,
            rect);
  EXPECT_EQ(read_as<action::Screenshot>(R"({"op":"screenshot","region":[0.5,1,2.25,3]})").region,
            Region(Rect{0.5, 1, 2.25, 3}));
  // Any shape fitting neither variant, from a missing or extra key to a wrong-length array or a
  // bare number, gets this one generic message, not a field-level one.
  const std::string untagged = "data did not match any variant of untagged enum Region";
  expect_errors({
      {R"({"op":"screenshot","region":{"x":0,"y":0,"width":10}})", untagged},
      {R"({"op":"screenshot","region":{"x":0,"y":0,"width":10,"height":10,"z":1}})", untagged},
      {R"({"op":"screenshot","region":{"x":0,"y":0,"width":10,"height":"10"}})", untagged},
      {R"({"op":"screenshot","region":[0,0,10]})", untagged},
      {R"({"op":"screenshot","region":[0,0,10,10,1]})", untagged},
      {R"({"op":"screenshot","region":5})", untagged},
      {R"({"op":"screenshot","region":true})", untagged},
  });
}

// A screenshot may also be a positional array: the op name, then its fields in order region, ref,
// labels, width, since, diff.
TEST(ScreenshotReading, ArrayForm) {
  action::Screenshot shot =
      read_as<action::Screenshot>(R"(["screenshot",null,null,false,null,null])");
  EXPECT_EQ(shot, action::Screenshot{});
  EXPECT_EQ(read_as<action::Screenshot>(R"(["screenshot","h1","e1",true,100,"f1",true])"),
            (action::Screenshot{Region(std::string("h1")), "e1", true, 100u, "f1", true}));
  // Short arrays name the six-element struct variant, while an overlong one gets the plain
  // sequence-length message.
  const std::string few = "expected struct variant Action::Screenshot with 6 elements";
  expect_errors({
      {R"(["screenshot"])", "invalid length 0, " + few},
      {R"(["screenshot",null])", "invalid length 1, " + few},
      {R"(["screenshot",null,null])", "invalid length 3, " + few},
      {R"(["screenshot",null,null,false])", "invalid length 3, " + few},
      {R"(["screenshot",null,null,false,null])", "invalid length 4, " + few},
      {R"(["screenshot",null,null,false,null,null,false,1])",
       "invalid length 7, expected 6 elements in sequence"},
  });
}

// Tabs and Network accept only their own keys and also read from arrays of one and two positional
// fields; select is usize, so negatives and fractions fail.
TEST(TabsAndNetworkReading, ObjectsAndArrays) {
  expect_errors({
      {R"({"op":"tabs","select":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"tabs","select":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"op":"tabs","index":1})", "unknown field `index`, expected `select`"},
      {R"({"op":"network","url":"x"})", "unknown field `url`, expected `limit` or `id`"},
      {R"(["tabs"])", "invalid length 0, expected struct variant Action::Tabs with 1 element"},
      {R"(["tabs",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["network"])", "invalid length 0, expected struct variant Action::Network with 2 elements"},
      {R"(["network",5])", "invalid length 1, expected struct variant Action::Network with 2 elements"},
      {R"(["network",5,"r",1])", "invalid length 3, expected 2 elements in sequence"},
  });
  EXPECT_EQ(read_as<action::Tabs>(R"(["tabs",null])").select, std::nullopt);
  EXPECT_EQ(read_as<action::Tabs>(R"(["tabs",2])").select, 2u);
  // The id stays the given string rather than being read as a number.
  action::Network net = read_as<action::Network>(R"(["network",5,"1000.2"])");
  EXPECT_EQ(net.limit, 5u);
  EXPECT_EQ(net.id, "1000.2");
}

}  // namespace
}  // namespace vorn
