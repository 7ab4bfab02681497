/*
 * Tests match_pattern, pattern_tokens and regex_tokens on their own, without an engine. Matching
 * cases pass a pattern already stripped of its | and || marks together with the Anchors those
 * marks set, and the token tables list the words an index may rely on for each pattern or regex.
 */
#include "support/filter/pattern.h"

#include <gtest/gtest.h>

namespace vorn::filter {
namespace {

// The host span the engine computes, for URLs of the plain form scheme://host[:port]/…
bool matches(std::string_view pattern, Anchors anchors, std::string_view url) {
  // Without :// the host span is empty at offset 0; otherwise it runs from after :// to the first
  // :, /, ? or # or the end, so a port is left out.
  size_t begin = url.find("://");
  size_t end = begin;
  if (begin != std::string_view::npos) {
    begin += 3;
    end = url.find_first_of(":/?#", begin);
    if (end == std::string_view::npos) end = url.size();
  } else {
    begin = end = 0;
  }
  return match_pattern(url, pattern, anchors, begin, end);
}

TEST(MatchPattern, Table) {
  // Anchors fields are start, host and end in that order, one for each of |, || and a closing |.
  const Anchors none{}, start{true, false, false}, host{false, true, false}, end{false, false, true};
  const Anchors host_end{false, true, true}, both{true, false, true};
  struct Case {
    const char* pattern;
    Anchors anchors;
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"/banner/", none, "https://x.com/img/banner/1.gif", true},
      {"/banner/", none, "https://x.com/img/banners/1.gif", false},
      {"", none, "https://x.com/", true},
      // "*" spans any run, including an empty one.
      {"/banner/*/ad.", none, "https://x.com/banner/123/ad.png", true},
      {"/banner/*/ad.", none, "https://x.com/banner/ad.png", false},
      {"a*b*c", none, "https://x.com/a--c--b--c", true},
      {"a*b*c", none, "https://x.com/c--b--a", false},
      // "^" is one separator character, or the end.
      {"/ad^", none, "https://x.com/ad?x=1", true},
      {"/ad^", none, "https://x.com/ad", true},
      {"/ad^", none, "https://x.com/ads", false},
      {"/ad^", none, "https://x.com/ad.js", false},
      {"/ad^", none, "https://x.com/ad-1", false},
      {"/ad^", none, "https://x.com/ad_1", false},
      {"/ad^", none, "https://x.com/ad%20", false},
      {"/ad^^", none, "https://x.com/ad", true},
      {"^ad^", none, "https://x.com/a/ad/", true},
      // "|" at the start or the end.
      {"https://track.", start, "https://track.x.com/", true},
      {"https://track.", start, "https://x.com/?r=https://track.x.com", false},
      {".swf", end, "https://x.com/a.swf", true},
      {".swf", end, "https://x.com/a.swf?x", false},
      {"^", end, "https://x.com/", true},
      {"https://x.com/", both, "https://x.com/", true},
      {"https://x.com/", both, "https://x.com/a", false},
      {"https://*/a.js", both, "https://x.com/a.js", true},
      // "||": at the start of the host or of one of its labels.
      {"ads.example.com^", host, "https://ads.example.com/x.js", true},
      {"ads.example.com^", host, "https://deep.ads.example.com/x.js", true},
      {"ads.example.com^", host, "http://ads.example.com:8080/", true},
      {"ads.example.com^", host, "https://ads.example.com", true},
      {"ads.example.com^", host, "https://bads.example.com/", false},
      {"ads.example.com^", host, "https://ads.example.com.evil.net/", false},
      {"ads.example.com^", host, "https://x.com/?u=https://ads.example.com/", false},
      {"example.com/banner", host, "https://www.example.com/banner.gif", true},
      {"example.com/banner", host, "https://example.com/img/banner", false},
      {"example.com", host, "https://example.community/", true},
      {"example.com^*/ad.", host, "https://example.com/a/b/ad.png", true},
      {"example.com/ad.js", host_end, "https://example.com/ad.js", true},
      {"example.com/ad.js", host_end, "https://example.com/ad.js?v=2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.url);
    EXPECT_EQ(matches(c.pattern, c.anchors, c.url), c.expected);
  }
}

TEST(PatternTokens, OnlyTokensAUrlMustContainWhole) {
  struct Case {
    const char* pattern;
    Anchors anchors;
    std::vector<std::string_view> expected;
  };
  // A token counts only if the URL must hold it whole, bounded on both sides by a separator, an
  // anchor or the URL's edge; a run next to * or at an unanchored end may go on, as banner, track,
  // pixel and img can, and _ splits ad from type.
  const Case cases[] = {
      {"/ads/banner", {}, {"ads"}},  // "banner" may go on in the URL
      {"/ads/banner", {false, false, true}, {"ads", "banner"}},
      {"ads.example.com^", {false, true, false}, {"ads", "example", "com"}},
      {"track", {}, {}},
      {"track", {true, false, true}, {"track"}},
      {"=aWQ9R1RNL*apiKey=", {}, {}},
      {"/pixel*img/x.gif", {}, {"x"}},
      {"&ad_type=", {}, {"ad", "type"}},
  };
  // out is reused across cases, so each call must leave only its own tokens in it.
  std::vector<std::string_view> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    pattern_tokens(c.pattern, c.anchors, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(RegexTokens, FromLiteralRunsOutsideGroups) {
  struct Case {
    const char* regex;
    std::vector<std::string_view> expected;
  };
  // Tokens come out lower-cased, Example giving example, so the views point into storage rather
  // than into the regex. A literal run counts only outside groups and away from a top-level |; an
  // optional or repeated last letter, as in ads? or ads{2}, rules it out, and 104 right after a
  // group is not kept either.
  const Case cases[] = {
      {"^https?:\\/\\/cdn\\.Example\\.net\\/npm\\/[a-z]+", {"cdn", "example", "net", "npm"}},
      {"\\/[0-9a-f]{32}\\/invoke\\.js", {"invoke"}},
      {"(https?:\\/\\/)104\\.154\\..{100,}", {"154"}},
      {"\\/ads?\\/banner", {}},          // "ads" may be "ad"
      {"\\/(ads|track)\\/x\\/", {"x"}},  // inside a group: nothing is certain
      {"\\/ads\\/|\\/track\\/", {}},     // either side may match
      {"\\/\\d+\\/x\\/", {"x"}},
      // A brace that is no repetition is a plain character: the alternation
      // after it still frees every token.
      {"/tiPP,.{st:#/\"p'pp|\"p2|x|", {}},
      {"/ads{2}/banner/x{,}/y/", {"banner", "y"}},
      {"\\p{Greek}/\\x{41}/banner/", {"banner"}},
      {"\\Q)\\E|/foo/", {}},
      {"/x/\\z{{||{7", {}},
  };
  std::string storage;
  std::vector<std::string_view> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regex);
    regex_tokens(c.regex, storage, out);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace vorn::filter
