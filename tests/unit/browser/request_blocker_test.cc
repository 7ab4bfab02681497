/*
 * Tests the request blocker: build_block_engine compiles a list of filter-list texts into one
 * RequestBlocker, and should_block_request judges a paused request by its URL, the page URL, its
 * DevTools resource type and its method. The small cases pin type mapping, URL parse failures,
 * exceptions and important rules across lists, loopback page hosts and the method option. The
 * RealLists suite checks decisions against installed EasyList and EasyPrivacy files when they are
 * present.
 */
#include "browser/request_blocker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/filter/engine.h"

namespace vorn {
namespace {

constexpr const char* kPage = "https://www.site.test/";

TEST(RequestBlocker, NoListsBlockNothing) {
  // An engine built from no texts and a default-constructed blocker must both let everything
  // through.
  RequestBlocker none = build_block_engine({});
  EXPECT_FALSE(should_block_request(none, "https://ads.example.com/ad.js", kPage, "Script", "GET"));
  RequestBlocker empty;
  EXPECT_FALSE(should_block_request(empty, "https://ads.example.com/ad.js", kPage, "Script", "GET"));
}

// Each resource type of a paused request is matched as one filter type.
TEST(RequestBlocker, ResourceTypeTable) {
  struct Case {
    const char* resource_type;
    const char* filter_type;
  };
  // Mapping is by exact, case-sensitive name: script and XMLHttpRequest fall to other, as do the
  // empty string and types with no filter counterpart, while Document maps to subdocument.
  const Case cases[] = {
      {"XHR", "xmlhttprequest"},     {"Fetch", "xmlhttprequest"},  {"Font", "font"},
      {"Ping", "ping"},              {"Image", "image"},           {"Media", "media"},
      {"Script", "script"},          {"Document", "subdocument"},  {"WebSocket", "websocket"},
      {"Stylesheet", "stylesheet"},  {"CSPViolationReport", "csp_report"},
      {"Manifest", "other"},         {"Prefetch", "other"},        {"EventSource", "other"},
      {"Preflight", "other"},        {"TextTrack", "other"},       {"SignedExchange", "other"},
      {"Other", "other"},            {"", "other"},                {"script", "other"},
      {"XMLHttpRequest", "other"},
  };
  const char* filter_types[] = {"xmlhttprequest", "font",       "ping",       "image",
                                "media",          "script",     "subdocument", "websocket",
                                "stylesheet",     "csp_report", "other"};
  // Each pass builds a one-rule engine for a single filter type and expects a block only for
  // resource types mapped to it: 11 engines by 21 types, 231 checks in all.
  for (const char* filter_type : filter_types) {
    RequestBlocker b = build_block_engine({std::string("||ads.example.com^$") + filter_type});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.resource_type) + " against $" + filter_type);
      EXPECT_EQ(should_block_request(b, "https://ads.example.com/x", kPage, c.resource_type, "GET"),
                std::string_view(c.filter_type) == filter_type);
    }
  }
}

TEST(RequestBlocker, UnparsableUrls) {
  // One text holds three newline-separated rules; only the third-party rule needs a page to
  // compare against.
  RequestBlocker b = build_block_engine({"/ads/\n||tracker.example.com^$third-party\n||cdn.example.com^\n"});
  // A request URL that does not parse is never blocked, though its text matches "/ads/".
  EXPECT_FALSE(should_block_request(b, "relative/ads/x.js", kPage, "Script", "GET"));
  EXPECT_FALSE(should_block_request(b, "", kPage, "Script", "GET"));
  // A page URL that does not parse leaves only the rules that need no page.
  EXPECT_TRUE(should_block_request(b, "https://cdn.example.com/x.js", "not a url", "Script", "GET"));
  EXPECT_TRUE(should_block_request(b, "https://cdn.example.com/x.js", "", "Script", "GET"));
  EXPECT_TRUE(should_block_request(b, "https://tracker.example.com/x.js", kPage, "Script", "GET"));
  EXPECT_FALSE(should_block_request(b, "https://tracker.example.com/x.js", "not a url", "Script", "GET"));
}

TEST(RequestBlocker, ImportantAndExceptionsAcrossLists) {
  // The second text's exceptions apply to rules of the first, so the lists are merged into one
  // engine. The $script exception lifts the block for scripts only, and $important outweighs the
  // exception.
  RequestBlocker b = build_block_engine({"||ads.example.com^\n||always.example.com^$important\n",
                                         "@@||ads.example.com^$script\n@@||always.example.com^\n"});
  EXPECT_FALSE(should_block_request(b, "https://ads.example.com/a.js", kPage, "Script", "GET"));
  EXPECT_TRUE(should_block_request(b, "https://ads.example.com/a.png", kPage, "Image", "GET"));
  EXPECT_TRUE(should_block_request(b, "https://always.example.com/a.js", kPage, "Script", "GET"));
}

TEST(RequestBlocker, LoopbackPagesByAddress) {
  RequestBlocker b = build_block_engine({"||0.0.0.0^$third-party,domain=~127.0.0.1|~[::1]|~localhost\n"});
  EXPECT_TRUE(should_block_request(b, "http://0.0.0.0:9000/x", kPage, "XHR", "GET"));
  EXPECT_FALSE(should_block_request(b, "http://0.0.0.0:9000/x", "http://[::1]:8080/", "XHR", "GET"));
  EXPECT_FALSE(should_block_request(b, "http://0.0.0.0:9000/x", "http://127.0.0.1:8080/", "XHR", "GET"));
  EXPECT_FALSE(should_block_request(b, "http://0.0.0.0:9000/x", "http://localhost:8080/", "XHR", "GET"));
}

TEST(RequestBlocker, FetchIsMatchedAsXmlHttpRequest) {
  // $xhr covers Fetch, method=post matches the uppercase POST, and both the type and the method
  // must agree.
  RequestBlocker b = build_block_engine({"/api/collect$xhr,method=post"});
  EXPECT_TRUE(should_block_request(b, "https://t.test/api/collect", kPage, "Fetch", "POST"));
  EXPECT_FALSE(should_block_request(b, "https://t.test/api/collect", kPage, "Fetch", "GET"));
  EXPECT_FALSE(should_block_request(b, "https://t.test/api/collect", kPage, "Script", "POST"));
}

// Decisions of the real EasyList and EasyPrivacy, as Debian ships them.
class RealLists : public ::testing::Test {
 protected:
  // Loads both list files once per suite; if either cannot be opened it returns before building,
  // so blocker_ stays null and SetUp skips every test.
  static void SetUpTestSuite() {
    const std::string dir = "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/";
    std::vector<std::string> texts;
    for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
      std::ifstream in(dir + name, std::ios::binary);
      if (!in) return;
      std::ostringstream s;
      s << in.rdbuf();
      texts.push_back(s.str());
    }
    // Heap-allocated so that one built engine serves all tests of the suite; TearDownTestSuite
    // deletes it and resets the pointer.
    blocker_ = new RequestBlocker(build_block_engine(std::move(texts)));
  }
  static void TearDownTestSuite() {
    delete blocker_;
    blocker_ = nullptr;
  }
  void SetUp() override {
    if (!blocker_) GTEST_SKIP() << "EasyList/EasyPrivacy not installed (Debian package webext-ublock-origin-chromium)";
  }
  static RequestBlocker* blocker_;
};
RequestBlocker* RealLists::blocker_ = nullptr;

TEST_F(RealLists, WellKnownDecisions) {
  struct Case {
    const char* url;
    const char* page;
    const char* type;
    bool blocked;
  };
  // Every case is a GET; the two rows for the same ad frame URL differ only in page, so the page
  // decides there.
  const Case cases[] = {
      {"https://www.google-analytics.com/analytics.js", "https://www.example.com/", "Script", true},
      {"https://www.googletagmanager.com/gtm.js?id=GTM-ABC123", "https://www.example.com/", "Script", true},
      {"https://securepubads.g.doubleclick.net/tag/js/gpt.js", "https://news.example.org/", "Script", true},
      {"https://googleads.g.doubleclick.net/pagead/ads?client=ca-pub-1", "https://news.example.org/", "Document",
       true},
      // EasyList lets this one site frame its own ads.
      {"https://googleads.g.doubleclick.net/pagead/ads?client=ca-pub-1", "https://sudokugame.org/", "Document",
       false},
      {"https://static.hotjar.com/c/hotjar-123.js?sv=6", "https://shop.example.com/", "Script", true},
      {"https://sb.scorecardresearch.com/beacon.js", "https://news.example.org/", "Script", true},
      // First-party pages and ordinary resources load.
      {"https://www.nytimes.com/", "https://www.nytimes.com/", "Document", false},
      {"https://www.wikipedia.org/portal/wikipedia.org/assets/img/Wikipedia-logo-v2.png", "https://www.wikipedia.org/",
       "Image", false},
      {"https://code.jquery.com/jquery-3.7.1.min.js", "https://www.example.com/", "Script", false},
      {"https://fonts.gstatic.com/s/roboto/v30/KFOmCnqEu92Fr1Mu4mxK.woff2", "https://www.example.com/", "Font", false},
      {"https://github.com/login", "https://github.com/", "XHR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " from " + c.page);
    EXPECT_EQ(should_block_request(*blocker_, c.url, c.page, c.type, "GET"), c.blocked);
  }
}

TEST_F(RealLists, KeepsMostRules) {
  // These are loose bounds that fail if a large share of rules were dropped: more than 50000
  // rules, more than 1000 exceptions and fewer than 100 unindexed.
  const auto& stats = blocker_->engine().stats();
  EXPECT_GT(stats.rules, 50000u);
  EXPECT_GT(stats.exceptions, 1000u);
  EXPECT_LT(stats.unindexed, 100u);
}

}  // namespace
}  // namespace vorn
