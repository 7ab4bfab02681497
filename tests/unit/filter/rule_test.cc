/*
 * Tests parse_filter_rule, which turns one list line into a ParsedRule and returns false for any
 * line the engine will not use, and method_bit. The tests read the parsed pattern, anchor flags,
 * type and party masks, domain entries, method masks and the important, regex and allows_page
 * flags.
 */
#include "support/filter/rule.h"

#include <gtest/gtest.h>

namespace vorn::filter {
namespace {

TEST(ParseFilterRule, SkipsWhatIsNotANetworkRuleWeCanHonour) {
  const char* lines[] = {
      "",
      "   ",
      "! comment",
      "!#if env_firefox",
      "[Adblock Plus 2.0]",
      "example.com##.ad-banner",
      "##.ad-banner",
      "example.com#@#.ad-banner",
      "example.com#?#div:has(> .ad)",
      "example.com#@?#div:has(> .ad)",
      "example.com#$#abort-on-property-read adsbygoogle",
      "example.com#@$#abort-on-property-read adsbygoogle",
      "example.com#%#//scriptlet('abort-on-property-read', 'x')",
      "example.com##+js(aopr, adsbygoogle)",
      "example.com$$script[tag-content=\"ads\"]",
      "example.com$@$script[tag-content=\"ads\"]",
      "||ads.example.com^$redirect=noop.js",   // unknown option
      "||ads.example.com^$csp=script-src 'none'",
      "||ads.example.com^$rewrite=abp-resource:blank-js",
      "||ads.example.com^$badfilter",
      "@@||example.com^$elemhide",
      "@@||example.com^$generichide",
      "||ads.example.com^$domain=google.*",    // wildcard entities are not honoured
      "||ads.example.com^$domain=/ads/",
      "||ads.example.com^$domain=a.com|",      // empty entry
      "||ads.example.com^$domain=",
      "||ads.example.com^$~domain=a.com",
      "||ads.example.com^$method=fetch",       // unknown method
      "||ads.example.com^$~important",
      "||ads.example.com^$~match-case",
      "||ads.example.com^$script,,image",      // empty option
      "||ads.example.com^$",                   // empty option list
      "||ads.example.com^$popup",              // a type never asked about
      "||ads.example.com^$document",           // blocking whole pages: never asked about
      "||ads.example.com^$document,popup",
      "||ads.example.com^$third-party,first-party",
      "||ads.example.com^$script,~script",
      "*",                                     // would block everything
      "|",
      "||",
      "||*.example.com^",
      "ads banner",                            // whitespace inside
      "/ads/\xc3\xa9t\xc3\xa9",                // not ASCII
  };
  // One ParsedRule is reused, and each line must be refused.
  ParsedRule r;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parse_filter_rule(line, r));
  }
}

TEST(ParseFilterRule, ReadsPatternAnchorsAndOptions) {
  ParsedRule r;
  // Leading spaces and the trailing CR are trimmed, || and the closing | become flags, and the
  // pattern is lower-cased because match-case is absent.
  ASSERT_TRUE(parse_filter_rule("  ||Ads.Example.com^*/Banner|\r", r));
  EXPECT_TRUE(r.anchor_host);
  EXPECT_FALSE(r.anchor_start);
  EXPECT_TRUE(r.anchor_end);
  EXPECT_EQ(r.pattern, "ads.example.com^*/banner");
  EXPECT_FALSE(r.exception);
  // With no type or party options a rule covers all of kRequestTypes and both parties.
  EXPECT_EQ(r.types, kRequestTypes);
  EXPECT_EQ(r.parties, kAnyParty);

  // Option names ignore case, and domain names are lower-cased even under match-case, while the
  // pattern keeps its case.
  ASSERT_TRUE(parse_filter_rule("@@|https://x.com/**Ad*$Match-Case,XHR,css,~third-party,Domain=A.com|~b.A.com", r));
  EXPECT_TRUE(r.exception);
  EXPECT_TRUE(r.anchor_start);
  EXPECT_FALSE(r.anchor_end);
  EXPECT_EQ(r.pattern, "https://x.com/*Ad");  // case kept, repeated and trailing stars dropped
  EXPECT_EQ(r.types, type_bit(RequestType::kXmlHttpRequest) | type_bit(RequestType::kStylesheet));
  // ~third-party leaves only the first party.
  EXPECT_EQ(r.parties, kFirstParty);
  ASSERT_EQ(r.domains.size(), 2u);
  EXPECT_EQ(r.domains[0].name, "a.com");
  EXPECT_FALSE(r.domains[0].negated);
  EXPECT_EQ(r.domains[1].name, "b.a.com");
  EXPECT_TRUE(r.domains[1].negated);

  // A leading * is dropped and sets no start anchor; ~ types are taken from the full set, and
  // method=post|~get fills the included and excluded masks separately.
  ASSERT_TRUE(parse_filter_rule("*/ads/*$~image,~frame,3p,method=post|~get,important", r));
  EXPECT_FALSE(r.anchor_start);
  EXPECT_EQ(r.pattern, "/ads/");
  EXPECT_EQ(r.types, kRequestTypes & ~type_bit(RequestType::kImage) & ~type_bit(RequestType::kSubdocument));
  EXPECT_EQ(r.parties, kThirdParty);
  EXPECT_EQ(r.methods, kMethodPost);
  EXPECT_EQ(r.excluded_methods, kMethodGet);
  EXPECT_TRUE(r.important);

  // IPv6 pages are named in brackets, as their hosts are written.
  ASSERT_TRUE(parse_filter_rule("||[::]^$third-party,domain=~[::1]|~localhost", r));
  // A bracketed IPv6 host may follow ||, and negated domain entries keep their brackets.
  ASSERT_EQ(r.domains.size(), 2u);
  EXPECT_EQ(r.domains[0].name, "[::1]");

  // An options-only rule with a restriction is kept: it matches every URL of that kind.
  ASSERT_TRUE(parse_filter_rule("$ping,third-party", r));
  // The pattern is empty and the ping type alone restricts the rule.
  EXPECT_EQ(r.pattern, "");
  EXPECT_EQ(r.types, type_bit(RequestType::kPing));
}

TEST(ParseFilterRule, TypeNamesAndAliases) {
  struct Case {
    const char* option;
    RequestType type;
  };
  const Case cases[] = {
      {"script", RequestType::kScript},           {"image", RequestType::kImage},
      {"stylesheet", RequestType::kStylesheet},   {"css", RequestType::kStylesheet},
      {"object", RequestType::kObject},           {"xmlhttprequest", RequestType::kXmlHttpRequest},
      {"xhr", RequestType::kXmlHttpRequest},      {"subdocument", RequestType::kSubdocument},
      {"frame", RequestType::kSubdocument},       {"ping", RequestType::kPing},
      {"beacon", RequestType::kPing},             {"media", RequestType::kMedia},
      {"font", RequestType::kFont},               {"websocket", RequestType::kWebSocket},
      {"csp_report", RequestType::kCspReport},    {"other", RequestType::kOther},
  };
  ParsedRule r;
  // Each name and alias selects a single type bit, and its ~ form gives all the other types.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_TRUE(parse_filter_rule(std::string("/ads/$") + c.option, r));
    EXPECT_EQ(r.types, type_bit(c.type));
    ASSERT_TRUE(parse_filter_rule(std::string("/ads/$~") + c.option, r));
    EXPECT_EQ(r.types, kRequestTypes & ~type_bit(c.type));
  }
}

TEST(ParseFilterRule, DocumentExceptionsAllowPages) {
  ParsedRule r;
  // $document on an exception only allows pages, so types is zero; doc is a short form that
  // combines with other types, and ~document leaves the full type set with no page allowance.
  ASSERT_TRUE(parse_filter_rule("@@||example.com^$document", r));
  EXPECT_TRUE(r.allows_page);
  EXPECT_EQ(r.types, 0);
  ASSERT_TRUE(parse_filter_rule("@@||example.com^$doc,subdocument", r));
  EXPECT_TRUE(r.allows_page);
  EXPECT_EQ(r.types, type_bit(RequestType::kSubdocument));
  ASSERT_TRUE(parse_filter_rule("@@||example.com^", r));
  EXPECT_FALSE(r.allows_page);
  ASSERT_TRUE(parse_filter_rule("@@||example.com^$~document", r));
  EXPECT_FALSE(r.allows_page);
  EXPECT_EQ(r.types, kRequestTypes);
}

TEST(ParseFilterRule, RegularExpressions) {
  ParsedRule r;
  // A line that starts and ends with / is a regex, so a $ inside it belongs to the regex, and
  // options may follow the closing /.
  ASSERT_TRUE(parse_filter_rule("/banner[0-9]+\\.gif$/", r));  // its "$" is the regex's own
  EXPECT_TRUE(r.regex);
  EXPECT_EQ(r.pattern, "banner[0-9]+\\.gif$");
  EXPECT_EQ(r.types, kRequestTypes);
  ASSERT_TRUE(parse_filter_rule("/^https?:\\/\\/ads\\./$script,third-party", r));
  EXPECT_TRUE(r.regex);
  EXPECT_EQ(r.pattern, "^https?:\\/\\/ads\\.");
  EXPECT_EQ(r.types, type_bit(RequestType::kScript));
  // This line has no closing / before its options, so it stays a plain pattern.
  ASSERT_TRUE(parse_filter_rule("/ads.js$script", r));  // a path, not a regex
  EXPECT_FALSE(r.regex);
  EXPECT_EQ(r.pattern, "/ads.js");
}

TEST(MethodBit, ComparesWithoutCase) {
  // Known method names match in any case; an empty or unknown name gives 0.
  EXPECT_EQ(method_bit("GET"), kMethodGet);
  EXPECT_EQ(method_bit("post"), kMethodPost);
  EXPECT_EQ(method_bit("Options"), kMethodOptions);
  EXPECT_EQ(method_bit(""), 0);
  EXPECT_EQ(method_bit("PROPFIND"), 0);
}

}  // namespace
}  // namespace vorn::filter
