/*
 * Drives FilterEngine end to end through a small Engine wrapper that turns a URL and a page URL
 * into a Request and asks should_block. Each test compiles one or more list texts with from_lists,
 * then checks a table of requests against expected answers with expect_cases, so a failure names
 * the URL, page, method and type it came from. The tables cover anchors and case, request types,
 * parties, the domain and method options, exceptions with important and document, how lists
 * combine, and which lines are skipped.
 */
#include "support/filter/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::filter {
namespace {

// The host of a plain absolute URL, as a URL parser would give it.
std::string_view host_of(std::string_view url) {
  // Returns an empty view when there is no scheme separator, as for a data URL or an empty string;
  // otherwise the host runs from after :// to the first port, path, query or fragment mark, or to
  // the end.
  size_t begin = url.find("://");
  if (begin == std::string_view::npos) return {};
  begin += 3;
  size_t end = url.find_first_of(":/?#", begin);
  return url.substr(begin, end == std::string_view::npos ? url.size() - begin : end - begin);
}

class Engine {
 public:
  // All list texts go into one engine; stats() later reports their rules and lines together.
  explicit Engine(std::vector<std::string> lists) : engine_(FilterEngine::from_lists(lists)) {}
  bool blocks(std::string_view url, std::string_view page = "https://www.site.test/",
              RequestType type = RequestType::kScript, std::string_view method = "GET") const {
    // The Request holds, in order, the URL, its host, the page, the page's host, the type and the
    // method; an empty page gives an empty page host.
    return engine_.should_block(Request{url, host_of(url), page, host_of(page), type, method});
  }
  const FilterEngine& engine() const { return engine_; }

 private:
  FilterEngine engine_;
};

// One request and the answer expected for it; blocked is true when should_block must return true.
struct Case {
  const char* url;
  const char* page;
  RequestType type;
  const char* method;
  bool blocked;
};

void expect_cases(const Engine& e, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the case's inputs; the type prints as its enum
    // number.
    SCOPED_TRACE(std::string(c.url) + " from " + c.page + " " + c.method + " type " +
                 std::to_string(static_cast<int>(c.type)));
    EXPECT_EQ(e.blocks(c.url, c.page, c.type, c.method), c.blocked);
  }
}

// Short names for the types the tables use most; kFrame is the subdocument type.
constexpr RequestType kScript = RequestType::kScript;
constexpr RequestType kImage = RequestType::kImage;
constexpr RequestType kXhr = RequestType::kXmlHttpRequest;
constexpr RequestType kFrame = RequestType::kSubdocument;

TEST(FilterEngine, EmptyBlocksNothing) {
  EXPECT_FALSE(Engine({}).blocks("https://ads.example.com/ad.js"));
  // A default-built engine, with no lists at all, answers the same as one built from an empty list
  // vector.
  FilterEngine none;
  EXPECT_FALSE(none.should_block(Request{"https://ads.example.com/", "ads.example.com", "", "", kScript, "GET"}));
}

TEST(FilterEngine, PatternsCaseAndRegexes) {
  Engine e({"||ads.example.com^\n"
            "/banner/*/ad.\n"
            "|https://track.\n"
            ".swf|\n"
            "/AdServer/\n"
            "/TrackMe/$match-case\n"
            "/pixel\\d+\\.gif/\n"
            "/Beacon[0-9]\\.js/$match-case,script\n"
            "&ad_type=\n"});
  expect_cases(e, {
      {"https://ads.example.com/x.js", "https://www.site.test/", kScript, "GET", true},
      {"https://a.ads.example.com/x.js", "https://www.site.test/", kScript, "GET", true},
      {"https://bads.example.com/x.js", "https://www.site.test/", kScript, "GET", false},
      {"https://cdn.test/banner/12/ad.png", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/banner/ad.png", "https://www.site.test/", kImage, "GET", false},
      {"https://track.cdn.test/p", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/?u=https://track.", "https://www.site.test/", kImage, "GET", false},
      {"https://cdn.test/movie.swf", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/movie.swf?x=1", "https://www.site.test/", kImage, "GET", false},
      {"https://cdn.test/ADSERVER/x", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/TrackMe/x", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/trackme/x", "https://www.site.test/", kImage, "GET", false},
      {"https://cdn.test/PIXEL42.GIF", "https://www.site.test/", kImage, "GET", true},
      {"https://cdn.test/pixel.gif", "https://www.site.test/", kImage, "GET", false},
      {"https://cdn.test/Beacon1.js", "https://www.site.test/", kScript, "GET", true},
      {"https://cdn.test/beacon1.js", "https://www.site.test/", kScript, "GET", false},
      {"https://cdn.test/Beacon1.js", "https://www.site.test/", kImage, "GET", false},
      {"https://cdn.test/q?x=1&ad_type=video", "https://www.site.test/", kXhr, "GET", true},
      {"https://cdn.test/q?x=1&bad_type=video", "https://www.site.test/", kXhr, "GET", false},
  });
}

TEST(FilterEngine, TypeOptions) {
  Engine e({"||a.test^$script\n"
            "||b.test^$~script,~image\n"
            "||c.test^$xhr,frame\n"});
  // A type list names the only types a rule covers, while ~ names remove types from the full set:
  // b.test still blocks a font, and other lies outside c.test's xhr and frame.
  expect_cases(e, {
      {"https://a.test/x", "https://www.site.test/", kScript, "GET", true},
      {"https://a.test/x", "https://www.site.test/", kImage, "GET", false},
      {"https://b.test/x", "https://www.site.test/", kScript, "GET", false},
      {"https://b.test/x", "https://www.site.test/", kImage, "GET", false},
      {"https://b.test/x", "https://www.site.test/", RequestType::kFont, "GET", true},
      {"https://c.test/x", "https://www.site.test/", kXhr, "GET", true},
      {"https://c.test/x", "https://www.site.test/", kFrame, "GET", true},
      {"https://c.test/x", "https://www.site.test/", RequestType::kOther, "GET", false},
  });
}

TEST(FilterEngine, PartiesByRegistrableDomain) {
  Engine e({"||cdn.example.net^$third-party\n"
            "||static.example.org^$~third-party\n"
            "||one.github.io^$3p\n"
            "||img.example.co.uk^$1p\n"
            "/tracker.js$~first-party\n"});
  expect_cases(e, {
      {"https://cdn.example.net/a.js", "https://news.test/", kScript, "GET", true},
      {"https://cdn.example.net/a.js", "https://www.example.net/", kScript, "GET", false},
      {"https://static.example.org/a.js", "https://www.example.org/", kScript, "GET", true},
      {"https://static.example.org/a.js", "https://news.test/", kScript, "GET", false},
      // github.io is a public suffix: each of its subdomains is a party of its own.
      {"https://one.github.io/a.js", "https://two.github.io/", kScript, "GET", true},
      {"https://one.github.io/a.js", "https://one.github.io/page", kScript, "GET", false},
      {"https://img.example.co.uk/a.png", "https://www.example.co.uk/", kImage, "GET", true},
      {"https://img.example.co.uk/a.png", "https://www.other.co.uk/", kImage, "GET", false},
      {"https://127.0.0.1/tracker.js", "https://127.0.0.2/", kScript, "GET", true},
      {"https://127.0.0.1/tracker.js", "https://127.0.0.1/", kScript, "GET", false},
      // Without a page there is nothing to compare with: party rules do not apply.
      {"https://cdn.example.net/a.js", "", kScript, "GET", false},
      {"https://static.example.org/a.js", "", kScript, "GET", false},
  });
}

TEST(FilterEngine, DomainOption) {
  Engine e({"/ads/*$domain=example.com|~sub.example.com\n"
            "/promo/*$domain=~example.com|~other.test\n"
            "/ping/*$from=example.com\n"
            "/deep/*$domain=~example.com|x.sub.example.com\n"});
  // An entry covers its domain and its subdomains but only at a label boundary, so notexample.com
  // and example.com.evil.test miss. A rule with a positive entry needs a page under one of them,
  // so an empty page or news.test is not covered; a rule with only negated entries applies
  // everywhere else, the empty page included. from is another name for domain.
  expect_cases(e, {
      {"https://cdn.test/ads/1.png", "https://example.com/", kImage, "GET", true},
      {"https://cdn.test/ads/1.png", "https://www.example.com/", kImage, "GET", true},
      {"https://cdn.test/ads/1.png", "https://sub.example.com/", kImage, "GET", false},
      {"https://cdn.test/ads/1.png", "https://a.sub.example.com/", kImage, "GET", false},
      {"https://cdn.test/ads/1.png", "https://notexample.com/", kImage, "GET", false},
      {"https://cdn.test/ads/1.png", "https://example.com.evil.test/", kImage, "GET", false},
      {"https://cdn.test/ads/1.png", "", kImage, "GET", false},
      {"https://cdn.test/promo/1.png", "https://news.test/", kImage, "GET", true},
      {"https://cdn.test/promo/1.png", "https://m.example.com/", kImage, "GET", false},
      {"https://cdn.test/promo/1.png", "https://other.test/", kImage, "GET", false},
      {"https://cdn.test/promo/1.png", "", kImage, "GET", true},
      {"https://cdn.test/ping/1.png", "https://example.com/", kImage, "GET", true},
      {"https://cdn.test/ping/1.png", "https://news.test/", kImage, "GET", false},
      // The most specific entry decides.
      {"https://cdn.test/deep/1.png", "https://x.sub.example.com/", kImage, "GET", true},
      {"https://cdn.test/deep/1.png", "https://y.sub.example.com/", kImage, "GET", false},
      {"https://cdn.test/deep/1.png", "https://news.test/", kImage, "GET", false},
  });
}

TEST(FilterEngine, MethodOption) {
  Engine e({"/api/track$method=post|put\n"
            "/api/log$method=~get\n"});
  // Method names compare without case. An include list needs a named method, so an empty one is
  // not blocked, while ~get blocks any method but GET, the empty one too.
  expect_cases(e, {
      {"https://cdn.test/api/track", "https://www.site.test/", kXhr, "POST", true},
      {"https://cdn.test/api/track", "https://www.site.test/", kXhr, "put", true},
      {"https://cdn.test/api/track", "https://www.site.test/", kXhr, "GET", false},
      {"https://cdn.test/api/track", "https://www.site.test/", kXhr, "", false},
      {"https://cdn.test/api/log", "https://www.site.test/", kXhr, "GET", false},
      {"https://cdn.test/api/log", "https://www.site.test/", kXhr, "POST", true},
      {"https://cdn.test/api/log", "https://www.site.test/", kXhr, "", true},
  });
}

TEST(FilterEngine, ExceptionsAndImportant) {
  Engine e({"||ads.example.com^\n"
            "@@||ads.example.com/ok/\n"
            "@@||ads.example.com^$image\n"
            "||always.example.com^$important\n"
            "@@||always.example.com^\n"
            "||frames.example.com^\n"
            "@@||trusted.test^$document\n"});
  // An exception wins over a plain block for the URLs and types it covers, but important keeps a
  // block in force against the exception for always.example.com and against the document exception
  // of trusted.test.
  expect_cases(e, {
      {"https://ads.example.com/x.js", "https://www.site.test/", kScript, "GET", true},
      {"https://ads.example.com/ok/x.js", "https://www.site.test/", kScript, "GET", false},
      {"https://ads.example.com/x.png", "https://www.site.test/", kImage, "GET", false},
      {"https://always.example.com/x.js", "https://www.site.test/", kScript, "GET", true},
      // A "document" exception allows everything on the pages it matches.
      {"https://frames.example.com/f", "https://trusted.test/page", kFrame, "GET", false},
      {"https://frames.example.com/f", "https://www.trusted.test/", kScript, "GET", false},
      {"https://frames.example.com/f", "https://www.site.test/", kFrame, "GET", true},
      {"https://always.example.com/x.js", "https://trusted.test/", kScript, "GET", true},
      // ...but is not itself an exception for requests to that host.
      {"https://trusted.test/x.js", "https://www.site.test/", kScript, "GET", false},
  });
}

TEST(FilterEngine, ListsActAsOne) {
  // The block from the first list and the script exception from the second act together, as if in
  // one list.
  Engine e({"||ads.example.com^\n! first list", "! second list\n@@||ads.example.com^$script\n"});
  EXPECT_FALSE(e.blocks("https://ads.example.com/a.js", "https://www.site.test/", kScript));
  EXPECT_TRUE(e.blocks("https://ads.example.com/a.png", "https://www.site.test/", kImage));
  // Only network rules count as rules; lines counts every line, comments included, and the second
  // list's final newline starts no extra line.
  EXPECT_EQ(e.engine().stats().rules, 2u);
  EXPECT_EQ(e.engine().stats().lines, 4u);
}

TEST(FilterEngine, CosmeticOnlyListBlocksNothing) {
  Engine e({"[Adblock Plus 2.0]\n! Title: cosmetic\nexample.com##.ad\n##.banner\nsite.test#@#.ad\n"
            "example.com#?#div:has(.ad)\nexample.com##+js(aopr, x)\n"});
  // Element hiding, extended selector and scriptlet lines add no rules, so nothing here blocks a
  // request, not even a banner image that a hiding rule names.
  EXPECT_EQ(e.engine().stats().rules, 0u);
  EXPECT_FALSE(e.blocks("https://example.com/ad.js", "https://example.com/"));
  EXPECT_FALSE(e.blocks("https://www.site.test/banner.png", "https://www.site.test/", kImage));
}

TEST(FilterEngine, UnparsableLinesAreSkipped) {
  // Lines end in CR LF, and the bytes before the first rule do not stop it being read.
  Engine e({"\xEF\xBB\xBF||first.test^\r\n"
            "||ads.example.com^$unknown-option\r\n"
            "/(?=lookahead)/\r\n"  // not a regular expression the engine accepts
            "ad banner\r\n"
            "*\r\n"
            "\xff\xfe\r\n"
            "||good.test^\r\n"});
  // Only first.test and good.test survive: an unknown option drops its whole rule rather than just
  // the option, and the regex, the line with a space, the lone * and the non-text bytes are
  // dropped too.
  EXPECT_EQ(e.engine().stats().rules, 2u);
  EXPECT_TRUE(e.blocks("https://first.test/a.js"));
  EXPECT_TRUE(e.blocks("https://good.test/a.js"));
  EXPECT_FALSE(e.blocks("https://ads.example.com/a.js"));
  EXPECT_FALSE(e.blocks("https://www.site.test/lookahead"));
}

TEST(FilterEngine, LongAndOddUrls) {
  Engine e({"||ads.example.com^\n/banner.\n|data:text/html\n"});
  // A 100000-character query with /banner. near its end must still be found.
  std::string long_url = "https://cdn.test/x?" + std::string(100000, 'a') + "/banner.gif";
  EXPECT_TRUE(e.blocks(long_url));
  EXPECT_FALSE(e.blocks("https://cdn.test/x?" + std::string(100000, 'b')));
  // |data:text/html anchors at the start of the URL, so it takes this data URL but not the image
  // one.
  EXPECT_TRUE(e.blocks("data:text/html,<p>x</p>", "https://www.site.test/", kFrame));
  EXPECT_FALSE(e.blocks("data:image/png;base64,iVBORw0KGgo=", "https://www.site.test/", kImage));
  // A data URL has no host, whatever its text holds.
  EXPECT_FALSE(e.blocks("data:text/plain,https://ads.example.com/", "https://www.site.test/", kFrame));
  // User info and a port around ads.example.com do not hide that host, while ads.example.com
  // before an @ is only user info, so the next URL is not blocked.
  EXPECT_TRUE(e.blocks("https://user:pw@ads.example.com:8443/x"));
  EXPECT_FALSE(e.blocks("https://ads.example.com@cdn.test/x"));
  EXPECT_FALSE(e.blocks(""));
}

}  // namespace
}  // namespace vorn::filter
