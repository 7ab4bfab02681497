// Builds the request blocker from EasyList and EasyPrivacy and prints how
// long that takes, how much memory the engine holds, and the time per check
// over a generated corpus of realistic requests.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "browser/request_blocker.h"
#include "support/filter/engine.h"
#include "support/url.h"

namespace {

using Clock = std::chrono::steady_clock;

// Directory both lists are read from; main exits with a message when either file is absent.
constexpr const char* kListDir = "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/";

// Reads the whole file in binary mode into out; returns false only when the file cannot be opened.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Bytes currently allocated by malloc: uordblks covers chunks in the arenas and hblkhd blocks
// obtained through mmap.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// One request in string form, the way should_block_request takes it: request URL, page URL,
// resource type name and HTTP method.
struct Sample {
  std::string url;
  std::string page;
  std::string type;
  std::string method;
};

// Hosts that the lists block outright: "||host^" lines without options.
std::vector<std::string> listed_hosts(const std::string& text) {
  // Keeps only lines shaped ||host^ that contain no '/', '*' or '$' and are longer than three
  // characters; "||ads.example^" yields "ads.example", as substr drops the two bars and the caret.
  std::vector<std::string> hosts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Strips a trailing carriage return so lists with CRLF endings still match the ^ test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 3 && line.starts_with("||") && line.ends_with("^") &&
        line.find_first_of("/*$") == std::string::npos)
      hosts.push_back(line.substr(2, line.size() - 3));
  }
  return hosts;
}

// A fixed seed makes the corpus identical on every run. Each sample draws a page from sites, a
// type from kinds and a URL class by r: below 0.35 first-party, to 0.55 CDN, to 0.75 listed host,
// to 0.83 tracker, to 0.93 long query, the remaining 7% a data: image. pick needs a non-empty
// vector, ad_hosts included.
std::vector<Sample> make_corpus(const std::vector<std::string>& ad_hosts, size_t count) {
  std::mt19937 rng(20240601);
  // Uniform index in [0, size − 1]; returns a reference, so the string is not copied.
  auto pick = [&](const auto& v) -> const auto& {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  const std::vector<std::string> sites = {
      "www.nytimes.com",   "edition.cnn.com",  "www.bbc.co.uk",     "www.theguardian.com", "www.amazon.com",
      "www.ebay.de",       "github.com",       "stackoverflow.com", "www.reddit.com",      "news.ycombinator.com",
      "www.wikipedia.org", "en.wikipedia.org", "www.spiegel.de",    "www.lemonde.fr",      "www.booking.com",
      "shop.example.com",  "app.example.org",  "www.etsy.com",      "www.imdb.com",        "weather.com",
      "www.walmart.com",   "docs.python.org",  "www.youtube.com",   "medium.com",          "www.bild.de"};
  const std::vector<std::string> cdns = {"cdn.jsdelivr.net",     "cdnjs.cloudflare.com",
                                         "fonts.googleapis.com", "fonts.gstatic.com",
                                         "ajax.googleapis.com",  "unpkg.com",
                                         "static.xx.fbcdn.net",  "images-na.ssl-images-amazon.com",
                                         "i.ytimg.com",          "upload.wikimedia.org",
                                         "assets.adobedtm.com",  "d1xyz3abc.cloudfront.net",
                                         "s3.amazonaws.com",     "use.typekit.net",
                                         "code.jquery.com",      "maps.googleapis.com"};
  const std::vector<std::string> trackers = {
      "https://www.google-analytics.com/collect?v=1&_v=j101&a=1183212&t=pageview&_s=1&dl=",
      "https://www.googletagmanager.com/gtm.js?id=GTM-ABC123",
      "https://securepubads.g.doubleclick.net/tag/js/gpt.js",
      "https://stats.g.doubleclick.net/j/collect?t=dc&aip=1&_r=3&v=1&_v=j101&tid=UA-1234-1",
      "https://connect.facebook.net/en_US/fbevents.js",
      "https://pagead2.googlesyndication.com/pagead/js/adsbygoogle.js?client=ca-pub-123",
      "https://bat.bing.com/bat.js",
      "https://static.hotjar.com/c/hotjar-123456.js?sv=6",
      "https://cdn.segment.com/analytics.js/v1/abc/analytics.min.js",
      "https://sb.scorecardresearch.com/beacon.js"};
  const std::vector<std::string> words = {
      "assets", "static", "js",     "css",    "img",      "images", "media", "v2",      "api",   "build",
      "dist",   "lib",    "vendor", "main",   "app",      "bundle", "news",  "article", "story", "2024",
      "photos", "thumb",  "player", "widget", "comments", "search", "user",  "profile", "feed",  "items"};
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"Script", ".js"}, {"Image", ".jpg"},  {"Image", ".png"}, {"Stylesheet", ".css"}, {"XHR", ".json"},
      {"Fetch", ""},     {"Font", ".woff2"}, {"Media", ".mp4"}, {"Document", ".html"},  {"Ping", ""},
      {"Other", ""},     {"Image", ".webp"}, {"Script", ".js"}, {"Image", ".svg"}};
  // One to five segments from words, e.g. "/static/js".
  auto path = [&] {
    std::string p;
    int n = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int i = 0; i < n; ++i) p += "/" + pick(words);
    return p;
  };
  // params key=value pairs, the first after ?, the rest after &; each key is a word plus its index
  // and each value 3 to 40 characters from a 39-character set.
  auto query = [&](int params) {
    std::string q;
    for (int i = 0; i < params; ++i) {
      q += (i ? "&" : "?") + pick(words) + std::to_string(i) + "=";
      int len = std::uniform_int_distribution<int>(3, 40)(rng);
      for (int k = 0; k < len; ++k) q += "abcdefghijklmnopqrstuvwxyz0123456789%-_"[rng() % 39];
    }
    return q;
  };
  std::vector<Sample> corpus;
  while (corpus.size() < count) {
    Sample s;
    const std::string& site = pick(sites);
    s.page = "https://" + site + path() + (chance(0.3) ? query(3) : "");
    const auto& kind = pick(kinds);
    s.type = kind.first;
    s.method = chance(0.1) ? "POST" : "GET";
    double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.35) {
      s.url = "https://" + site + path() + kind.second + (chance(0.3) ? query(2) : "");
    } else if (r < 0.55) {
      s.url = "https://" + pick(cdns) + path() + kind.second;
    } else if (r < 0.75) {
      s.url = "https://" + pick(ad_hosts) + path() + kind.second + (chance(0.5) ? query(4) : "");
    } else if (r < 0.83) {
      s.url = pick(trackers) + (chance(0.5) ? query(6) : "");
    } else if (r < 0.93) {
      // Long query strings, as analytics and ad calls send them.
      s.url = "https://" + (chance(0.5) ? site : pick(cdns)) + path() +
              query(std::uniform_int_distribution<int>(10, 60)(rng));
    } else {
      // data: URLs are always typed Image, with 100 to 3000 base64 characters.
      s.type = "Image";
      s.url = "data:image/png;base64,";
      int len = std::uniform_int_distribution<int>(100, 3000)(rng);
      for (int k = 0; k < len; ++k)
        s.url += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64];
    }
    corpus.push_back(std::move(s));
  }
  return corpus;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Index min(size − 1, p × size): p = 1.0 gives the maximum, and 5000 values at p = 0.99 give
  // index 4950.
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Time per check of each sample, in ns: each sample runs `reps` times in a row,
// so the clock's own cost is spread.
template <class F>
std::vector<double> time_checks(const std::vector<Sample>& corpus, F check, size_t& blocked) {
  // Each sample is checked 16 times between two clock reads and the total is divided by 16, so
  // clock overhead per check shrinks; blocked counts the last result once per sample.
  constexpr int kReps = 16;
  std::vector<double> ns;
  ns.reserve(corpus.size());
  // Reset here, so the warm-up call's count is overwritten by the measured pass.
  blocked = 0;
  for (const Sample& s : corpus) {
    bool result = false;
    auto t0 = Clock::now();
    for (int i = 0; i < kReps; ++i) result = check(s);
    auto t1 = Clock::now();
    blocked += result;
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kReps);
  }
  return ns;
}

}  // namespace

int main() {
  std::vector<std::string> texts(2);
  if (!read_file(std::string(kListDir) + "easylist.txt", texts[0]) ||
      !read_file(std::string(kListDir) + "easyprivacy.txt", texts[1])) {
    std::printf("EasyList/EasyPrivacy not found under %s (install webext-ublock-origin-chromium)\n", kListDir);
    return 1;
  }
  std::vector<std::string> ad_hosts = listed_hosts(texts[0]);
  for (auto& h : listed_hosts(texts[1])) ad_hosts.push_back(std::move(h));
  std::printf("lists: %zu + %zu bytes, %zu listed hosts\n", texts[0].size(), texts[1].size(), ad_hosts.size());

  std::vector<double> build_ms;
  // Five builds, each discarded, give the median and minimum printed below.
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    vorn::RequestBlocker b = vorn::build_block_engine(texts);
    build_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // Hands memory freed by the discarded builds back to the system before the baseline is read.
  malloc_trim(0);
  // The copy of the texts is made and consumed inside the measurement, so the
  // difference is what the engine keeps.
  size_t before = heap_in_use();
  vorn::RequestBlocker blocker = vorn::build_block_engine(texts);
  // Bytes allocated before versus after one build; the blocker stays alive, so this is what it
  // keeps.
  size_t held = heap_in_use() - before;
  const auto& st = blocker.engine().stats();
  // With five values the percentile index is min(4, 2) = 2, the middle build.
  std::printf("build: median %.1f ms, min %.1f ms (5 runs)\n", percentile(build_ms, 0.5),
              *std::min_element(build_ms.begin(), build_ms.end()));
  std::printf("engine memory: %.2f MB (heap delta), %.2f MB by own accounting (without regexes)\n", held / 1048576.0,
              st.index_bytes / 1048576.0);
  std::printf(
      "lines %zu, rules %zu (exceptions %zu, important %zu, regexes %zu, by host %zu, unindexed %zu), "
      "largest bucket %zu\n",
      st.lines, st.rules, st.exceptions, st.important, st.regexes, st.host_rules, st.unindexed, st.largest_bucket);

  std::vector<Sample> corpus = make_corpus(ad_hosts, 5000);
  // The engine alone, on pieces parsed beforehand.
  struct Parsed {
    vorn::Url url;
    vorn::Url page;
    vorn::filter::RequestType type;
  };
  std::vector<Parsed> parsed;
  for (const Sample& s : corpus) {
    vorn::Url page = *vorn::parse_url(s.page);
    parsed.push_back({*vorn::parse_url(s.url), page, vorn::filter_request_type(s.type)});
  }
  size_t blocked = 0;
  // Warm caches and the regex engines once.
  time_checks(
      corpus, [&](const Sample& s) { return should_block_request(blocker, s.url, s.page, s.type, s.method); }, blocked);
  std::vector<double> full = time_checks(
      corpus, [&](const Sample& s) { return should_block_request(blocker, s.url, s.page, s.type, s.method); }, blocked);
  size_t engine_blocked = 0;
  std::vector<double> core = time_checks(
      corpus,
      [&](const Sample& s) {
        // The sample's position comes from pointer difference with corpus.data(), valid because
        // time_checks iterates this same vector by reference.
        const Parsed& p = parsed[&s - corpus.data()];
        // The engine request is built from the href and host of request and page, plus type and
        // method.
        vorn::filter::Request r{p.url.href, p.url.host, p.page.href, p.page.host, p.type, s.method};
        return blocker.engine().should_block(r);
      },
      engine_blocked);
  // The two counts side by side show whether the wrapper and the engine alone decide the same
  // number of requests.
  std::printf("corpus: %zu requests, %zu blocked (%zu by the engine alone)\n", corpus.size(), blocked, engine_blocked);
  // Times are in ns, divided by 1000 for microseconds; percentile 1.0 prints the slowest check.
  std::printf("should_block_request (with URL parsing): median %.2f us, p99 %.2f us, max %.2f us\n",
              percentile(full, 0.5) / 1000, percentile(full, 0.99) / 1000, percentile(full, 1.0) / 1000);
  std::printf("engine check alone:                      median %.2f us, p99 %.2f us, max %.2f us\n",
              percentile(core, 0.5) / 1000, percentile(core, 0.99) / 1000, percentile(core, 1.0) / 1000);
  return 0;
}
