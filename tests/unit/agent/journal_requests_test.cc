// cookies, storage, evidence, replay and explore requests, with CookieSpec,
// Retag, RetagKind, ExploreBegin and ExploreEnd.
#include <gtest/gtest.h>

#include "unit/agent/read_request.h"

namespace vorn {
namespace {

using testing::expect_errors;
using testing::json;
using testing::read_as;

// Unknown-key errors list all eight CookieSpec keys in this order, which is also the positional
// order of its array form.
const std::string kCookieKeys =
    "one of `name`, `value`, `url`, `domain`, `path`, `expires`, `secure`, `httpOnly`";

TEST(CookiesReading, FieldsAndCookieSpecs) {
  // set, get and clear are optional, and explicit nulls read the same as absent keys. An empty set
  // list is kept as present but empty. In the array form clear is the third position.
  EXPECT_EQ(read_as<action::Cookies>(R"({"op":"cookies"})"), action::Cookies{});
  EXPECT_EQ(read_as<action::Cookies>(R"({"op":"cookies","set":null,"get":null,"clear":null})"),
            action::Cookies{});
  action::Cookies empty = read_as<action::Cookies>(R"({"op":"cookies","set":[]})");
  ASSERT_TRUE(empty.set.has_value());
  EXPECT_TRUE(empty.set->empty());
  EXPECT_EQ(read_as<action::Cookies>(R"(["cookies",null,null,true])").clear, true);

  // The first spec uses the object form with every key, and the second uses the eight-element
  // array with nulls for unset options. The integer expires reads as the double 1700000000.0, and
  // the httpOnly key fills http_only.
  action::Cookies full = read_as<action::Cookies>(
      R"({"op":"cookies","set":[{"name":"a","value":"1","url":"http://x/","domain":"x","path":"/",
          "expires":1700000000,"secure":true,"httpOnly":false},["b","2",null,null,null,null,null,null]]})");
  ASSERT_TRUE(full.set.has_value());
  ASSERT_EQ(full.set->size(), 2u);
  const CookieSpec& a = (*full.set)[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.url, "http://x/");
  EXPECT_EQ(a.expires, 1700000000.0);
  EXPECT_EQ(a.secure, true);
  EXPECT_EQ(a.http_only, false);
  EXPECT_EQ((*full.set)[1].name, "b");
  EXPECT_EQ((*full.set)[1].expires, std::nullopt);

  // set must be a list whose entries are objects or arrays, never null. name is checked before
  // value, and one bad entry fails the whole request. Keys are case-sensitive, so httponly and
  // HttpOnly are both unknown. clear accepts only booleans, not the integer 1. The action's array
  // form takes exactly three positions.
  expect_errors({
      {R"({"op":"cookies","set":{}})", "invalid type: map, expected a sequence"},
      {R"({"op":"cookies","set":[null]})", "invalid type: null, expected struct CookieSpec"},
      {R"({"op":"cookies","set":[{"name":"a","value":"1","expires":"soon"}]})",
       "invalid type: string \"soon\", expected f64"},
      {R"({"op":"cookies","set":[{}]})", "missing field `name`"},
      {R"({"op":"cookies","set":[{"value":"1"}]})", "missing field `name`"},
      {R"({"op":"cookies","set":[{"name":"a"}]})", "missing field `value`"},
      {R"({"op":"cookies","set":[{"name":null,"value":"1"}]})",
       "invalid type: null, expected a string"},
      {R"({"op":"cookies","set":[{"name":"a","value":"1"},{"name":"b"}]})",
       "missing field `value`"},
      {R"({"op":"cookies","set":[{"name":"a","value":"1","httponly":true}]})",
       "unknown field `httponly`, expected " + kCookieKeys},
      {R"({"op":"cookies","set":[{"name":"a","value":"1","HttpOnly":true}]})",
       "unknown field `HttpOnly`, expected " + kCookieKeys},
      {R"({"op":"cookies","set":[["a","1"]]})",
       "invalid length 2, expected struct CookieSpec with 8 elements"},
      {R"({"op":"cookies","set":[["a","1",null,null,null,null,null,null,null]]})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"op":"cookies","clear":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"op":"cookies","clear":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"cookies","delete":1})",
       "unknown field `delete`, expected one of `set`, `get`, `clear`"},
      {R"(["cookies"])", "invalid length 0, expected struct variant Action::Cookies with 3 elements"},
      {R"(["cookies",null,null,null,null])", "invalid length 4, expected 3 elements in sequence"},
  });
}

TEST(StorageReading, MapOfTexts) {
  // set is a map from text to text, and an empty map is present rather than absent. A repeated key
  // keeps its last value, so k ends up as "2". Empty strings are allowed as values.
  EXPECT_EQ(read_as<action::Storage>(R"({"op":"storage"})"), action::Storage{});
  action::Storage empty = read_as<action::Storage>(R"({"op":"storage","set":{}})");
  ASSERT_TRUE(empty.set.has_value());
  EXPECT_TRUE(empty.set->empty());
  action::Storage repeated =
      read_as<action::Storage>(R"({"op":"storage","kind":"local","set":{"k":"1","k":"2"}})");
  EXPECT_EQ(repeated.kind, "local");
  EXPECT_EQ(repeated.set, (std::unordered_map<std::string, std::string>{{"k", "2"}}));
  action::Storage several =
      read_as<action::Storage>(R"({"op":"storage","set":{"b":"2","a":"1","c":""}})");
  EXPECT_EQ(several.set,
            (std::unordered_map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", ""}}));
  // Map values must be strings, with no integers or null. The array form is kind, set, get, clear,
  // exactly four positions.
  expect_errors({
      {R"({"op":"storage","set":[]})", "invalid type: sequence, expected a map"},
      {R"({"op":"storage","set":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"op":"storage","set":{"a":null}})", "invalid type: null, expected a string"},
      {R"({"op":"storage","type":"local"})",
       "unknown field `type`, expected one of `kind`, `set`, `get`, `clear`"},
      {R"(["storage",null,null,null])",
       "invalid length 3, expected struct variant Action::Storage with 4 elements"},
      {R"(["storage",null,null,null,null,null])", "invalid length 5, expected 4 elements in sequence"},
  });
}

TEST(EvidenceReading, FieldsRetagAndArrayForm) {
  EXPECT_EQ(read_as<action::Evidence>(R"({"op":"evidence"})"), action::Evidence{});
  // limit accepts 0.
  EXPECT_EQ(read_as<action::Evidence>(R"({"op":"evidence","limit":0})").limit, 0u);
  // A Retag is an object with i and kind, or a two-element array [i, kind]. kind may be the
  // lowercase variant name or a map holding that name as its single key.
  action::Evidence retag =
      read_as<action::Evidence>(R"({"op":"evidence","retag":[{"i":3,"kind":"explore"},[4,{"act":{}}]]})");
  EXPECT_EQ(retag.retag, (std::vector<Retag>{{3, RetagKind::kExplore}, {4, RetagKind::kAct}}));
  // "act", {"act":null} and {"act":{}} are three spellings that all read as RetagKind::kAct.
  for (const char* kind : {R"("act")", R"({"act":null})", R"({"act":{}})"}) {
    SCOPED_TRACE(kind);
    action::Evidence e = read_as<action::Evidence>(
        std::string(R"({"op":"evidence","retag":[{"i":1,"kind":)") + kind + "}]}");
    EXPECT_EQ(e.retag, (std::vector<Retag>{{1, RetagKind::kAct}}));
  }
  // Builds an evidence request holding one retag entry with i set to 1 and the given kind text.
  auto with_kind = [](const char* kind) {
    return std::string(R"({"op":"evidence","retag":[{"i":1,"kind":)") + kind + "}]}";
  };
  // report must be a boolean, not null, and limit must be unsigned. When a Retag has neither key,
  // i is reported first. Variant names are case-sensitive, a map kind must have exactly one key,
  // and act's payload must be unit, so an integer is refused. The evidence array form is limit,
  // action, report, dump, retag.
  expect_errors({
      {R"({"op":"evidence","report":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"evidence","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"evidence","retag":[{"i":3}]})", "missing field `kind`"},
      {R"({"op":"evidence","retag":[{"kind":"act"}]})", "missing field `i`"},
      {R"({"op":"evidence","retag":[{}]})", "missing field `i`"},
      {R"({"op":"evidence","retag":[null]})", "invalid type: null, expected struct Retag"},
      {R"({"op":"evidence","retag":[{"i":null,"kind":"act"}]})", "invalid type: null, expected u64"},
      {R"({"op":"evidence","retag":[{"i":1,"kind":"act","x":1}]})",
       "unknown field `x`, expected `i` or `kind`"},
      {R"({"op":"evidence","retag":[[1]]})", "invalid length 1, expected struct Retag with 2 elements"},
      {R"({"op":"evidence","retag":"x"})", "invalid type: string \"x\", expected a sequence"},
      {with_kind(R"("Explore")"), "unknown variant `Explore`, expected `act` or `explore`"},
      {with_kind(R"({"act":1})"), "invalid type: integer `1`, expected unit"},
      {with_kind(R"({})"), "invalid value: map, expected map with a single key"},
      {with_kind(R"({"act":null,"explore":null})"), "invalid value: map, expected map with a single key"},
      {with_kind("1"), "invalid type: integer `1`, expected string or map"},
      {with_kind("null"), "invalid type: null, expected string or map"},
      {R"({"op":"evidence","since":1})",
       "unknown field `since`, expected one of `limit`, `action`, `report`, `dump`, `retag`"},
      {R"(["evidence"])", "invalid length 0, expected struct variant Action::Evidence with 5 elements"},
      {R"(["evidence",5])", "invalid length 1, expected struct variant Action::Evidence with 5 elements"},
      {R"(["evidence",5,null])", "invalid length 3, expected struct variant Action::Evidence with 5 elements"},
      {R"(["evidence",5,null,true])",
       "invalid length 3, expected struct variant Action::Evidence with 5 elements"},
      {R"(["evidence",5,null,true,null])",
       "invalid length 4, expected struct variant Action::Evidence with 5 elements"},
      {R"(["evidence",null,null,false,null,null,1])", "invalid length 6, expected 5 elements in sequence"},
  });
}

TEST(ReplayReading, RawStepsAndNumbers) {
  // Steps are kept as raw JSON values without being read as requests, so 1, true and null are
  // accepted.
  action::Replay replay = read_as<action::Replay>(R"({"op":"replay","steps":[1,true,null]})");
  EXPECT_EQ(replay.steps, (std::vector<Json>{json("1"), json("true"), json("null")}));
  // The array form is file, steps, kind, from, dump.
  action::Replay full = read_as<action::Replay>(
      R"(["replay","run.json",[{"op":"x"}],"act",2,"out.json"])");
  EXPECT_EQ(full.file, "run.json");
  EXPECT_EQ(full.steps, (std::vector<Json>{json(R"({"op":"x"})")}));
  EXPECT_EQ(full.kind, "act");
  EXPECT_EQ(full.from, 2u);
  EXPECT_EQ(full.dump, "out.json");
  // from is u64 and refuses both negative numbers and fractions.
  expect_errors({
      {R"({"op":"replay","steps":{}})", "invalid type: map, expected a sequence"},
      {R"({"op":"replay","from":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"replay","from":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"op":"replay","to":1})",
       "unknown field `to`, expected one of `file`, `steps`, `kind`, `from`, `dump`"},
      {R"(["replay",null,null])", "invalid length 2, expected struct variant Action::Replay with 5 elements"},
      {R"(["replay",null,null,null,null,null,null])",
       "invalid length 6, expected 5 elements in sequence"},
  });
}

TEST(ExploreReading, BeginAndEnd) {
  // begin and end are optional. An empty end object gives a default ExploreEnd, and null leaves
  // end unset.
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore"})"), action::Explore{});
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","end":{}})").end, ExploreEnd{});
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","end":null})").end, std::nullopt);
  action::Explore begin =
      read_as<action::Explore>(R"({"op":"explore","begin":{"name":"smoke","minutes":5}})");
  ASSERT_TRUE(begin.begin.has_value());
  // ExploreBegin holds name, minutes, pages and permissions. pages stays unset and permissions is
  // empty when omitted.
  EXPECT_EQ(*begin.begin, (ExploreBegin{"smoke", 5, std::nullopt, {}}));
  // minutes is u32 and accepts 0.
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","begin":{"name":"a","minutes":0}})").begin->minutes,
            0u);
  // A three-element begin array omits permissions, which then defaults to empty. A four-element
  // array also carries the permissions list.
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","begin":["a",3,10]})").begin,
            (ExploreBegin{"a", 3, 10u, {}}));
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","begin":["a",3,null,["eval","upload"]]})").begin,
            (ExploreBegin{"a", 3, std::nullopt, {"eval", "upload"}}));
  // The explore array form is begin, end.
  action::Explore end_only = read_as<action::Explore>(R"(["explore",null,{}])");
  EXPECT_EQ(end_only.begin, std::nullopt);
  EXPECT_EQ(end_only.end, ExploreEnd{});
  // The ExploreEnd array form holds its single dump field.
  EXPECT_EQ(read_as<action::Explore>(R"({"op":"explore","end":["r.json"]})").end,
            ExploreEnd{"r.json"});
  // name and minutes are required, and name is reported first when both are missing. permissions
  // may be left out, but not set to null, and its entries must be strings. begin and end must be
  // objects or arrays of the right length. A one-element begin array fails, asking for four
  // elements.
  expect_errors({
      {R"({"op":"explore","begin":{"minutes":5}})", "missing field `name`"},
      {R"({"op":"explore","begin":{}})", "missing field `name`"},
      {R"({"op":"explore","begin":{"name":"a"}})", "missing field `minutes`"},
      {R"({"op":"explore","begin":{"minutes":5,"name":null}})", "invalid type: null, expected a string"},
      {R"({"op":"explore","begin":{"name":"a","minutes":-5}})", "invalid value: integer `-5`, expected u32"},
      {R"({"op":"explore","begin":{"name":"a","minutes":"5"}})", "invalid type: string \"5\", expected u32"},
      {R"({"op":"explore","begin":{"name":"a","minutes":5,"permissions":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"op":"explore","begin":{"name":"a","minutes":5,"permissions":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op":"explore","begin":{"name":"a","minutes":5,"budget":1}})",
       "unknown field `budget`, expected one of `name`, `minutes`, `pages`, `permissions`"},
      {R"({"op":"explore","begin":"smoke"})", "invalid type: string \"smoke\", expected struct ExploreBegin"},
      {R"({"op":"explore","end":5})", "invalid type: integer `5`, expected struct ExploreEnd"},
      {R"({"op":"explore","end":{"file":"x"}})", "unknown field `file`, expected `dump`"},
      {R"({"op":"explore","end":[]})", "invalid length 0, expected struct ExploreEnd with 1 element"},
      {R"({"op":"explore","end":["a","b"]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"explore","begin":["a"]})", "invalid length 1, expected struct ExploreBegin with 4 elements"},
      {R"({"op":"explore","begin":["a",1,null,[],1]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"explore","stop":1})", "unknown field `stop`, expected `begin` or `end`"},
      {R"(["explore",null])", "invalid length 1, expected struct variant Action::Explore with 2 elements"},
      {R"(["explore",null,null,null])", "invalid length 3, expected 2 elements in sequence"},
  });
}

}  // namespace
}  // namespace vorn
