// The token and host indexes only decide which rules are tried; trying every
// rule on every request must give the same answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/filter/engine.h"

namespace vorn::filter {
namespace {

// Produces random filter rules, URLs, page URLs and request types from a fixed-seed mt19937, so
// each run of the test sees the same cases. It draws from small word tables so that rules and URLs
// share hosts and pieces often enough to match.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // About 15% of rules are exceptions and 10% are regexes, which return early with at most
  // $script. Otherwise anchor 1 gives |, 2 gives || and 0 or 3 give none; half of the || rules
  // start with a host, the rest join one to four pieces.
  std::string rule() {
    std::string r;
    if (chance(0.15)) r += "@@";
    if (chance(0.1)) return r + pick(kRegexes) + (chance(0.3) ? "$script" : "");
    int anchor = below(4);
    if (anchor == 1) r += "|";
    if (anchor == 2) r += "||";
    if (anchor == 2 && chance(0.5)) {
      r += pick(kHosts);
      r += chance(0.7) ? "^" : pick(kPieces);
    } else {
      for (int i = below(4) + 1; i > 0; --i) r += pick(kPieces);
    }
    if (chance(0.1)) r += "|";
    std::vector<std::string> options;
    if (chance(0.2)) options.push_back(pick(kTypes));
    if (chance(0.1)) options.push_back("third-party");
    if (chance(0.1)) options.push_back("~third-party");
    if (chance(0.1)) options.push_back(std::string("domain=") + pick(kPages) + "|~" + pick(kPages));
    if (chance(0.05)) options.push_back("important");
    if (chance(0.05)) options.push_back("match-case");
    if (chance(0.05)) options.push_back("document");
    // The first option follows $ and later ones follow commas; with no options nothing is added.
    for (size_t i = 0; i < options.size(); ++i) r += (i ? "," : "$") + options[i];
    return r;
  }

  // Pieces are glued straight after the host, so a piece not starting with / lengthens the host
  // itself; zero to four pieces follow.
  std::string url() {
    std::string u = chance(0.5) ? "https://" : "http://";
    u += pick(kHosts);
    if (chance(0.2)) u += ":8080";
    for (int i = below(5); i > 0; --i) u += pick(kPieces);
    return u;
  }

  std::string page() { return std::string("https://") + pick(kPages) + "/"; }
  // Draws values from zero up to one below kDocument, so kDocument itself is never asked about.
  RequestType type() { return static_cast<RequestType>(below(static_cast<int>(RequestType::kDocument))); }

 private:
  static constexpr const char* kHosts[] = {"ads.example.com", "example.com", "a.b.example.com", "x1.net",
                                           "ad.x1.net", "cdn.test", "AD.test", "track.cdn.test"};
  static constexpr const char* kPages[] = {"example.com", "www.example.com", "x1.net", "site.test", "cdn.test"};
  static constexpr const char* kPieces[] = {"/", "ad", "Ad", "ads", "/ad", "/ads/", ".", "^", "*", "x1", "-", "?",
                                            "=", "&", "js", "com", "track", "1", "%20", "_", "b", ".gif"};
  static constexpr const char* kRegexes[] = {"/\\/ads?\\//", "/x1\\.net\\/[a-z]+/", "/^https?:\\/\\/ad\\./",
                                             "/track.*gif/", "/(ads|js)\\/1/", "/Ad[0-9]/"};
  static constexpr const char* kTypes[] = {"script", "image", "~image", "xhr", "subdocument", "other", "~script"};

  // True with probability p, as the draw lies in [0, 1).
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // A uniform integer from 0 to n - 1 inclusive.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <size_t N>
  const char* pick(const char* const (&a)[N]) { return a[below(N)]; }

  std::mt19937 rng_;
};

std::string_view host_of(std::string_view url) {
  // Every generated URL and page contains ://, so there is no check for a missing scheme.
  size_t begin = url.find("://") + 3;
  size_t end = url.find_first_of(":/?#", begin);
  return url.substr(begin, end == std::string_view::npos ? url.size() - begin : end - begin);
}

TEST(FilterIndex, AgreesWithTryingEveryRule) {
  Generator gen(12345);
  int blocked = 0;
  int checks = 0;
  for (int trial = 0; trial < 500; ++trial) {
    std::string list;
    for (int i = 0; i < 6; ++i) list += gen.rule() + "\n";
    std::vector<std::string> lists = {list};
    FilterEngine indexed = FilterEngine::from_lists(lists);
    // The second argument false builds the engine that tries every rule, the reference for the
    // indexed one.
    FilterEngine reference = FilterEngine::from_lists(lists, false);
    for (int i = 0; i < 60; ++i) {
      std::string url = gen.url();
      std::string page = gen.page();
      // The host is lower-cased because kHosts holds AD.test; page hosts come from kPages, which
      // is all lower case already.
      std::string lower_host(host_of(url));
      for (char& c : lower_host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Request r{url, lower_host, page, host_of(page), gen.type(), "GET"};
      bool expected = reference.should_block(r);
      SCOPED_TRACE(list + "url " + url + " page " + page + " type " + std::to_string(static_cast<int>(r.type)));
      ASSERT_EQ(indexed.should_block(r), expected);
      blocked += expected;
      ++checks;
    }
  }
  // The generated cases must exercise both answers to mean anything.
  EXPECT_GT(blocked, checks / 20);
  // With 500 trials of 60 requests, checks is 30000, so more than 1500 and fewer than 28500 of
  // them must be blocked.
  EXPECT_LT(blocked, checks - checks / 20);
}

}  // namespace
}  // namespace vorn::filter
