/*
 * Checks apply_page_log_event, which folds browser protocol events (Network, Runtime and Log
 * methods) into a tab's request records, request URL map, in-flight set and problem lines, and,
 * when the session has exploration turned on, into exploration events and findings. The fixture
 * builds a session whose first tab was created at t0 and feeds events through helpers that assert
 * each method is recognised. Records are matched by requestId, and the URL map is what later
 * failure events use to name a request, so order matters: a failure that arrives after
 * loadingFinished or after a main-frame change finds nothing to report.
 */
#include "main/network_log.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using std::chrono::seconds;

// Builds n copies of a piece, giving inputs of a known character count; multi-byte pieces such as
// "é" make byte and character counts differ.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Members initialise in declaration order, so t0 must stay declared before state, because
// make_state reads t0.
class NetworkLogTest : public ::testing::Test {
 protected:
  // A nonzero base time, so the default SteadyTime() can mean "no time given" in the helpers
  // below.
  const SteadyTime t0 = SteadyTime() + seconds(100);
  SessionState state = make_state();

  SessionState make_state() {
    SessionState s = new_session_state("S1");
    s.tabs[0] = new_tab_state("S1", t0);
    return s;
  }
  TabState& tab() { return state.tabs[0]; }
  // ASSERT_TRUE in a void helper returns only from the helper, so a rejected method fails the test
  // while the caller keeps running.
  void event(std::string_view method, const Json& params, SteadyTime at) {
    ASSERT_TRUE(apply_page_log_event(method, tab(), state, params, at));
  }
  void event(std::string_view method, const Json& params) { event(method, params, t0); }

  void start(const std::string& id, const std::string& type, const std::string& url,
             const std::string& method = "GET", SteadyTime at = {}) {
    Json params = {{"requestId", id},
                   {"type", type},
                   {"documentURL", "https://site.test/"},
                   {"request", {{"url", url}, {"method", method}}}};
    // A default-constructed time argument stands for t0.
    event("Network.requestWillBeSent", params, at == SteadyTime() ? t0 : at);
  }
  void respond(const std::string& id, Json status) {
    event("Network.responseReceived", Json{{"requestId", id}, {"response", {{"status", status}}}});
  }
  void finish(const std::string& id, SteadyTime at = {}) {
    event("Network.loadingFinished", Json{{"requestId", id}, {"encodedDataLength", 10}},
          at == SteadyTime() ? t0 : at);
  }
  // Passing std::nullopt as the error leaves errorText out of the event, so the recorder's own
  // fallback text is exercised.
  void fail(const std::string& id, bool canceled = false,
            std::optional<std::string> error = "net::ERR_FAILED") {
    Json params = {{"requestId", id}, {"canceled", canceled}};
    if (error) params["errorText"] = *error;
    event("Network.loadingFailed", params);
  }
  // Giving state.exploration a value is all it takes for the recorder to also write exploration
  // events and findings.
  void explore() { state.exploration.emplace(); }
};

// WebSocket and EventSource requests leave no record, URL map entry or in-flight entry, and a
// request whose requestId is the number 7 rather than a string is dropped as well.
TEST_F(NetworkLogTest, SkippedRequests) {
  for (const char* type : {"WebSocket", "EventSource"}) {
    SCOPED_TRACE(type);
    start("w", type, "wss://site.test/");
    EXPECT_TRUE(tab().network.empty());
    EXPECT_TRUE(tab().request_urls.empty());
    EXPECT_TRUE(tab().inflight.empty());
  }
  event("Network.requestWillBeSent", Json{{"requestId", 7}, {"request", {{"url", "u"}}}});
  EXPECT_TRUE(tab().network.empty());
}

// Missing or mistyped fields fall back to defaults: method "GET", URL "", document URL "", and
// resource type "Other" when type is not a string (here 5). The URL map still gains an entry
// holding the empty URL.
TEST_F(NetworkLogTest, RecordDefaults) {
  event("Network.requestWillBeSent", Json{{"requestId", "r"}, {"type", 5}});
  ASSERT_EQ(tab().network.size(), 1u);
  const NetworkRecord& r = tab().network[0];
  EXPECT_EQ(r.request_id, "r");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "");
  EXPECT_EQ(r.resource_type, "Other");
  EXPECT_EQ(r.document_url, "");
  EXPECT_EQ(tab().request_urls.at("r"), "");
}

// The record list is capped at 50 entries: the 51st start drops r1, leaving r2 through r51 in
// arrival order.
TEST_F(NetworkLogTest, KeepsTheFiftyNewest) {
  for (int i = 1; i <= 51; ++i) start("r" + std::to_string(i), "Image", "https://site.test/i");
  ASSERT_EQ(tab().network.size(), 50u);
  EXPECT_EQ(tab().network.front().request_id, "r2");
  EXPECT_EQ(tab().network.back().request_id, "r51");
}

// Record URLs are cut to 2000 characters, not bytes, while the URL map keeps the whole text. The
// prefix is 18 one-byte characters, so 1982 two-byte "é" fill the rest, and the cut lands at 18 +
// 2 × 1982 = 3982 bytes.
TEST_F(NetworkLogTest, LongUrlCutInRecordButKeptWholeInMap) {
  std::string url = "https://site.test/" + repeat("\u00e9", 2982);  // 3000 characters
  start("r", "Document", url);
  EXPECT_EQ(tab().network[0].url, url.substr(0, 18 + 2 * 1982));
  EXPECT_EQ(tab().request_urls.at("r"), url);
}

// An XHR request enters the in-flight set and moves last_activity to its start and end times; a
// Document request touches neither, so last_activity stays at the 2-second mark.
TEST_F(NetworkLogTest, XhrInflightAndActivity) {
  start("x", "XHR", "https://site.test/api", "GET", t0 + seconds(1));
  EXPECT_TRUE(tab().inflight.contains("x"));
  EXPECT_EQ(tab().last_activity, t0 + seconds(1));
  finish("x", t0 + seconds(2));
  EXPECT_TRUE(tab().inflight.empty());
  EXPECT_EQ(tab().last_activity, t0 + seconds(2));

  start("d", "Document", "https://site.test/", "GET", t0 + seconds(3));
  finish("d", t0 + seconds(4));
  EXPECT_TRUE(tab().inflight.empty());
  EXPECT_EQ(tab().last_activity, t0 + seconds(2));
}

// A second requestWillBeSent with the same id appends a new record and repoints the URL map, but
// the response and finish then update the oldest record with that id (index 0) and leave the newer
// record without status or length.
TEST_F(NetworkLogTest, RedirectAddsRecordAndUpdatesTheFirst) {
  start("r", "Document", "https://site.test/a");
  start("r", "Document", "https://site.test/b");
  ASSERT_EQ(tab().network.size(), 2u);
  EXPECT_EQ(tab().request_urls.at("r"), "https://site.test/b");
  respond("r", 200);
  finish("r");
  EXPECT_EQ(tab().network[0].status, 200);
  EXPECT_EQ(tab().network[0].encoded_data_length, 10u);
  EXPECT_FALSE(tab().network[1].status);
  EXPECT_FALSE(tab().network[1].encoded_data_length);
}

// A status is stored only when it is a JSON integer that fits in int64: 404, -1 and 2^63 − 1 are
// kept, while 200.5, a string, null and 2^63 are not. Each case starts from status 1, so "not
// stored" shows up as a cleared value rather than a leftover.
TEST_F(NetworkLogTest, ResponseStatus) {
  struct Case {
    Json status;
    std::optional<std::int64_t> stored;
  };
  Case cases[] = {
      {404, 404},
      {-1, -1},
      {200.5, std::nullopt},
      {"200", std::nullopt},
      {nullptr, std::nullopt},
      {Json(std::uint64_t{1} << 63), std::nullopt},
      {Json(std::uint64_t{(std::uint64_t{1} << 63) - 1}), std::int64_t((std::uint64_t{1} << 63) - 1)},
  };
  start("r", "Document", "https://site.test/");
  for (const auto& c : cases) {
    SCOPED_TRACE(to_json_line(c.status));
    tab().network[0].status = 1;  // a later response overwrites an earlier one
    respond("r", c.status);
    EXPECT_EQ(tab().network[0].status, c.stored);
  }
  // A response event without a response object also clears the status, and one for an unknown id
  // adds no record.
  event("Network.responseReceived", Json{{"requestId", "r"}});
  EXPECT_FALSE(tab().network[0].status);
  respond("unknown", 200);
  EXPECT_EQ(tab().network.size(), 1u);
}

// encodedDataLength is kept only as a non-negative integer; -1, 1.5 and "12" clear the preset 99.
// The list is emptied after each case so that front() is always the record just started.
TEST_F(NetworkLogTest, EncodedDataLength) {
  struct Case {
    Json length;
    std::optional<std::uint64_t> stored;
  };
  Case cases[] = {{1234, 1234u}, {0, 0u}, {-1, std::nullopt}, {1.5, std::nullopt},
                  {"12", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(to_json_line(c.length));
    start("r", "Image", "https://site.test/i");
    tab().network.front().encoded_data_length = 99;
    event("Network.loadingFinished", Json{{"requestId", "r"}, {"encodedDataLength", c.length}});
    EXPECT_EQ(tab().network.front().encoded_data_length, c.stored);
    tab().network.clear();
  }
}

// Finishing removes the id from the URL map, however long the URL was.
TEST_F(NetworkLogTest, FinishedRequestLeavesTheUrlMap) {
  start("r", "Image", "data:image/png;base64," + repeat("A", 5000));
  finish("r");
  EXPECT_TRUE(tab().request_urls.empty());
  // A failure reported after the end has nothing to name.
  fail("r");
  EXPECT_TRUE(tab().problems.empty());
  EXPECT_EQ(tab().failed_count, 0u);
}

// A canceled failure still leaves the in-flight set, updates last_activity and drops the URL, but
// it sets no failure text, writes no problem line and leaves failed_count at 0.
TEST_F(NetworkLogTest, CanceledRequestIsNoFailure) {
  start("x", "Fetch", "https://site.test/api", "POST", t0 + seconds(1));
  event("Network.loadingFailed", Json{{"requestId", "x"}, {"canceled", true}, {"errorText", "net::ERR_ABORTED"}},
        t0 + seconds(2));
  EXPECT_TRUE(tab().inflight.empty());
  EXPECT_EQ(tab().last_activity, t0 + seconds(2));
  EXPECT_FALSE(tab().network[0].failure);
  EXPECT_TRUE(tab().problems.empty());
  EXPECT_EQ(tab().failed_count, 0u);
  EXPECT_TRUE(tab().request_urls.empty());
}

// A real failure stores errorText as the record's failure, or "failed" without it, raises
// failed_count and writes "failed: URL (error)". In the long case "failed: " is 8 characters and
// the line is cut at 160, so only 152 URL characters fit and the error text is lost entirely.
TEST_F(NetworkLogTest, FailedRequestLines) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> error;
    std::string failure;
    std::string line;
  };
  std::string long_url = "https://site.test/" + repeat("p", 482);  // 500 characters
  Case cases[] = {
      {"error text", "https://site.test/a", "net::ERR_CONNECTION_REFUSED",
       "net::ERR_CONNECTION_REFUSED", "failed: https://site.test/a (net::ERR_CONNECTION_REFUSED)"},
      {"no error text", "https://site.test/a", std::nullopt, "failed",
       "failed: https://site.test/a (failed)"},
      {"long url", long_url, "net::ERR_FAILED", "net::ERR_FAILED",
       "failed: " + long_url.substr(0, 152)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh state, so counts and lines begin at zero.
    state = make_state();
    start("r", "Script", c.url);
    fail("r", false, c.error);
    EXPECT_EQ(tab().network[0].failure, c.failure);
    EXPECT_EQ(tab().failed_count, 1u);
    ASSERT_EQ(tab().problems.size(), 1u);
    EXPECT_EQ(tab().problems[0], c.line);
    EXPECT_TRUE(tab().request_urls.empty());
  }
}

// adopt_main_frame empties the URL map, so a failure of a request started before the navigation
// cannot be named and is not counted, though its in-flight entry is still removed.
TEST_F(NetworkLogTest, FailureAfterMainFrameNavigationIsForgotten) {
  start("x", "XHR", "https://site.test/api");
  adopt_main_frame(tab(), Json{{"id", "F"}, {"url", "https://site.test/next"}});
  fail("x");
  EXPECT_TRUE(tab().inflight.empty());
  EXPECT_TRUE(tab().problems.empty());
  EXPECT_EQ(tab().failed_count, 0u);
}

// Console calls count only with the exact types "error" and "warning", joining their argument
// texts; a non-array args gives an empty text. Exceptions use the description, then the text, then
// "exception". Log entries at warning or error become "level: source: text". The two side-effect
// exception cases are skipped, while "Side Effect" with capitals and a space is kept.
TEST_F(NetworkLogTest, ProblemLines) {
  struct Case {
    const char* method;
    Json params;
    std::optional<std::string> line;
  };
  Json a = {{"type", "string"}, {"value", "a"}};
  Json b = {{"type", "string"}, {"value", "b"}};
  Json c = {{"type", "string"}, {"value", "c"}};
  Case cases[] = {
      {"Runtime.consoleAPICalled", Json{{"type", "error"}, {"args", {a, b, c}}}, "console error: a b"},
      {"Runtime.consoleAPICalled", Json{{"type", "warning"}}, "console warning: "},
      {"Runtime.consoleAPICalled", Json{{"type", "error"}, {"args", "a"}}, "console error: "},
      {"Runtime.consoleAPICalled", Json{{"type", "log"}, {"args", {a}}}, std::nullopt},
      {"Runtime.consoleAPICalled", Json{{"type", "info"}, {"args", {a}}}, std::nullopt},
      {"Runtime.consoleAPICalled", Json{{"type", "Error"}, {"args", {a}}}, std::nullopt},
      {"Runtime.exceptionThrown",
       Json{{"exceptionDetails", {{"text", "Uncaught"}, {"exception", {{"description", "TypeError: x"}}}}}},
       "exception: TypeError: x"},
      {"Runtime.exceptionThrown", Json{{"exceptionDetails", {{"text", "Uncaught"}}}}, "exception: Uncaught"},
      {"Runtime.exceptionThrown", Json::object(), "exception: exception"},
      {"Runtime.exceptionThrown",
       Json{{"exceptionDetails", {{"exception", {{"description", "EvalError: possible side effect"}}}}}},
       std::nullopt},
      {"Runtime.exceptionThrown", Json{{"exceptionDetails", {{"text", "throw: side-effect"}}}}, std::nullopt},
      {"Runtime.exceptionThrown", Json{{"exceptionDetails", {{"text", "Side Effect"}}}},
       "exception: Side Effect"},
      {"Log.entryAdded", Json{{"entry", {{"level", "warning"}, {"source", "network"}, {"text", "boom"}}}},
       "warning: network: boom"},
      {"Log.entryAdded", Json{{"entry", {{"level", "error"}}}}, "error: : "},
      {"Log.entryAdded", Json{{"entry", {{"level", "info"}, {"source", "network"}, {"text", "x"}}}},
       std::nullopt},
      {"Log.entryAdded", Json{{"entry", {{"level", "verbose"}, {"source", "other"}, {"text", "x"}}}},
       std::nullopt},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(std::string(cs.method) + " " + to_json_line(cs.params));
    state = make_state();
    event(cs.method, cs.params);
    if (cs.line) {
      ASSERT_EQ(tab().problems.size(), 1u);
      EXPECT_EQ(tab().problems[0], *cs.line);
      EXPECT_EQ(tab().problem_count, 1u);
    } else {
      EXPECT_TRUE(tab().problems.empty());
      EXPECT_EQ(tab().problem_count, 0u);
    }
    // None of these events touch failed_count, which only network failures raise.
    EXPECT_EQ(tab().failed_count, 0u);
  }
}

// The 160-character cap counts characters: "console error: " is 15 characters, leaving room for
// 145 "ü" of two bytes each.
TEST_F(NetworkLogTest, LongProblemLineCutByCharacters) {
  Json arg = {{"type", "string"}, {"value", repeat("\u00fc", 300)}};
  event("Runtime.consoleAPICalled", Json{{"type", "error"}, {"args", {arg}}});
  EXPECT_EQ(tab().problems[0], "console error: " + repeat("\u00fc", 145));
}

// Unhandled methods return false and leave the log untouched, and so does a handled name written
// in a different case.
TEST_F(NetworkLogTest, OtherMethodsAreNotRules) {
  EXPECT_FALSE(apply_page_log_event("Network.dataReceived", tab(), state, Json{{"requestId", "r"}}, t0));
  EXPECT_FALSE(apply_page_log_event("network.requestWillBeSent", tab(), state,
                                    Json{{"requestId", "r"}}, t0));
  EXPECT_TRUE(tab().network.empty());
}

// With exploration on, one event is logged only for an XHR or Fetch request with a method such as
// POST, DELETE or PUT that received a response and then finished or was canceled. GET, OPTIONS,
// other resource types, a request without a response and a plain failure log nothing.
TEST_F(NetworkLogTest, ExplorationEvents) {
  struct Case {
    const char* name;
    std::string type;
    std::string method;
    std::optional<int> status;
    enum { kFinish, kFail, kCancel } end;
    bool logged;
  };
  Case cases[] = {
      {"fetch post", "Fetch", "POST", 201, Case::kFinish, true},
      {"xhr delete", "XHR", "DELETE", 204, Case::kFinish, true},
      {"canceled after response", "XHR", "PUT", 200, Case::kCancel, true},
      {"get", "Fetch", "GET", 200, Case::kFinish, false},
      {"options", "Fetch", "OPTIONS", 204, Case::kFinish, false},
      {"document", "Document", "POST", 200, Case::kFinish, false},
      {"image", "Image", "POST", 200, Case::kFinish, false},
      {"no response", "Fetch", "POST", std::nullopt, Case::kFinish, false},
      {"failed", "Fetch", "POST", 500, Case::kFail, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = make_state();
    explore();
    start("r", c.type, "https://site.test/api", c.method);
    if (c.status) respond("r", *c.status);
    if (c.end == Case::kFinish) finish("r");
    if (c.end == Case::kFail) fail("r");
    if (c.end == Case::kCancel) fail("r", true);
    const auto& events = state.exploration->events;
    ASSERT_EQ(events.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(events[0].method, c.method);
      EXPECT_EQ(events[0].url, "https://site.test/api");
      EXPECT_EQ(events[0].document_url, "https://site.test/");
      EXPECT_EQ(events[0].status, *c.status);
      EXPECT_GT(events[0].at_ms, 0u);
    }
  }
}

// Only failures that were not canceled become findings. The document's finding carries GET and its
// error; the script request, pushed out of the 50-record log by the 50 images, is still named
// through the URL map but gets an empty method and the fallback error "failed". failed_count
// counts both.
TEST_F(NetworkLogTest, ExplorationFindings) {
  explore();
  start("d", "Document", "https://site.test/page", "GET");
  fail("d", false, "net::ERR_NAME_NOT_RESOLVED");
  start("c", "Fetch", "https://site.test/c", "POST");
  fail("c", true);
  // A request pushed out of the 50-record log still counts, without its method.
  start("old", "Script", "https://site.test/old.js", "PATCH");
  for (int i = 0; i < 50; ++i) start("i" + std::to_string(i), "Image", "https://site.test/i");
  fail("old", false, std::nullopt);

  const auto& findings = state.exploration->findings;
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].method, "GET");
  EXPECT_EQ(findings[0].url, "https://site.test/page");
  EXPECT_EQ(findings[0].error, "net::ERR_NAME_NOT_RESOLVED");
  EXPECT_EQ(findings[1].method, "");
  EXPECT_EQ(findings[1].url, "https://site.test/old.js");
  EXPECT_EQ(findings[1].error, "failed");
  EXPECT_EQ(tab().failed_count, 2u);
}

// Without exploration the same sequence changes only the tab: one counted failure and one problem
// line.
TEST_F(NetworkLogTest, WithoutExplorationTheTabLogsAloneChange) {
  start("r", "Fetch", "https://site.test/api", "POST");
  respond("r", 201);
  finish("r");
  start("f", "Fetch", "https://site.test/api", "POST");
  fail("f");
  EXPECT_FALSE(state.exploration);
  EXPECT_EQ(tab().failed_count, 1u);
  EXPECT_EQ(tab().problems.size(), 1u);
}

}  // namespace
}  // namespace vorn
