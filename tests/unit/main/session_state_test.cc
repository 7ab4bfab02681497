/*
 * Checks the plain data helpers of session state: the defaults of a new session and tab, lookups
 * of tabs, downloads and request methods, capped lists that drop their oldest entry, and text cut
 * by characters. It also covers what adopting a main frame resets and how the element reference
 * table is reset. The limits shown are 12 problem lines of 160 characters, 20 downloads and URLs
 * of 2000 characters.
 */
#include "main/session_state.h"

#include <gtest/gtest.h>

#include "main/step_context.h"

namespace vorn {
namespace {

// Builds n copies of a piece, for inputs of a known character count.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A new session holds one tab with the given session id at about:blank, shows the starting status,
// and has every optional part empty and every counter at 0; a default Viewport is 1280 by 800.
TEST(SessionState, FreshState) {
  SessionState state = new_session_state("S1");
  ASSERT_EQ(state.tabs.size(), 1u);
  EXPECT_EQ(state.tabs[0].session_id, "S1");
  EXPECT_EQ(state.tabs[0].url, "about:blank");
  EXPECT_EQ(state.tabs[0].main_frame_id, "");
  EXPECT_EQ(state.current, 0u);
  EXPECT_EQ(state.status, "Starting Chrome\u2026");
  EXPECT_FALSE(state.pending_navigation);
  EXPECT_TRUE(state.downloads.empty());
  EXPECT_FALSE(state.exploration);
  EXPECT_FALSE(state.latest_screenshot);
  EXPECT_FALSE(state.session_dir);
  EXPECT_FALSE(state.emulated_viewport);
  EXPECT_EQ(state.page_generation, 0u);
  EXPECT_EQ(state.blocked_count, 0u);
  EXPECT_EQ(state.refs.counter, 0u);
  EXPECT_TRUE(state.refs.refs.empty());
  EXPECT_EQ(state.frame_registry.counter, 0u);
  EXPECT_EQ(state.journal.sequence, 0u);
  EXPECT_TRUE(state.journal.entries.empty());
  EXPECT_FALSE(state.agent_eval);
  EXPECT_FALSE(state.blocking);
  Viewport viewport;
  EXPECT_EQ(viewport.width, 1280u);
  EXPECT_EQ(viewport.height, 800u);
}

// tab_index matches the session id exactly, giving nullopt for an id no tab has.
TEST(SessionState, TabIndexBySessionId) {
  SessionState state = new_session_state("A");
  state.tabs.push_back(new_tab_state("B"));
  EXPECT_EQ(tab_index(state, "B"), 1u);
  EXPECT_EQ(tab_index(state, "A"), 0u);
  EXPECT_EQ(tab_index(state, "C"), std::nullopt);
}

// push_problem cuts each line to 160 code points. Worked: 170 four-byte emoji keep 160 (640
// bytes), and "a" followed by 165 "€" keeps the "a" plus 159 "€". An empty line is still stored as
// one empty entry.
TEST(PushProblem, CutsByCharactersNotBytes) {
  struct Case {
    std::string line;
    std::string stored;
  };
  Case cases[] = {
      {repeat("a", 200), repeat("a", 160)},
      {repeat("a", 160), repeat("a", 160)},
      {repeat("\u00e9", 200), repeat("\u00e9", 160)},
      {repeat("\U0001F600", 170), repeat("\U0001F600", 160)},
      {"a" + repeat("\u20ac", 165), "a" + repeat("\u20ac", 159)},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::deque<std::string> problems;
    push_problem(problems, c.line);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], c.stored);
  }
}

TEST(PushProblem, ThirteenthLinePushesOutTheFirst) {
  std::deque<std::string> problems;
  for (int i = 1; i <= 13; ++i) push_problem(problems, "line " + std::to_string(i));
  ASSERT_EQ(problems.size(), 12u);
  EXPECT_EQ(problems.front(), "line 2");
  EXPECT_EQ(problems.back(), "line 13");
}

// find_download returns the index of the first record whose guid matches exactly, so a duplicate
// guid finds the earlier record and "G" finds nothing. The list keeps the 20 newest, and a default
// record is named "download", in state "started", with 0 bytes.
TEST(Downloads, FindTakesTheFirstAndTheListKeepsTwenty) {
  std::deque<DownloadRecord> downloads;
  push_download(downloads, DownloadRecord{.guid = "g", .suggested_filename = "first"});
  push_download(downloads, DownloadRecord{.guid = "g", .suggested_filename = "second"});
  EXPECT_EQ(find_download(downloads, "g"), 0u);
  EXPECT_EQ(find_download(downloads, "G"), std::nullopt);

  downloads.clear();
  for (int i = 1; i <= 21; ++i) push_download(downloads, DownloadRecord{.guid = std::to_string(i)});
  ASSERT_EQ(downloads.size(), 20u);
  EXPECT_EQ(downloads.front().guid, "2");
  EXPECT_EQ(downloads.back().guid, "21");
  DownloadRecord fresh;
  EXPECT_EQ(fresh.suggested_filename, "download");
  EXPECT_EQ(fresh.state, "started");
  EXPECT_EQ(fresh.received_bytes, 0u);
}

// The first record in the list with the id wins, and an absent id gives nullopt without searching.
TEST(RequestMethodById, TakesTheOldestRecord) {
  std::deque<NetworkRecord> network;
  network.push_back(new_network_record("r1", "POST", "u", "XHR", ""));
  network.push_back(new_network_record("r1", "PUT", "u", "XHR", ""));
  EXPECT_EQ(request_method_by_id(std::string("r1"), network), "POST");
  EXPECT_EQ(request_method_by_id(std::string("r2"), network), std::nullopt);
  EXPECT_EQ(request_method_by_id(std::nullopt, network), std::nullopt);
}

// Both the URL and the document URL are cut to 2000 characters, and status, length and failure
// start empty.
TEST(NetworkRecordCut, UrlsCutTo2000Characters) {
  NetworkRecord r = new_network_record("r", "GET", repeat("\u00e9", 3000), "Document",
                                       "x" + repeat("y", 2500));
  EXPECT_EQ(r.url, repeat("\u00e9", 2000));
  EXPECT_EQ(r.document_url, "x" + repeat("y", 1999));
  EXPECT_FALSE(r.status);
  EXPECT_FALSE(r.encoded_data_length);
  EXPECT_FALSE(r.failure);
}

// adopt_main_frame always clears the per-page log: records, problem lines, URL map and both
// counters. It keeps the in-flight set, last_activity, the popup gesture time and pending set-up.
// The URL and frame id change only when the frame is an object with a text id and a text url, and
// the fragment is appended only when it is text.
TEST(AdoptMainFrame, UrlAndLogs) {
  struct Case {
    const char* name;
    Json frame;
    std::string url;
    std::string frame_id;
  };
  Case cases[] = {
      {"fragment appended", Json{{"id", "F1"}, {"url", "https://a.test/p"}, {"urlFragment", "#top"}},
       "https://a.test/p#top", "F1"},
      {"no fragment", Json{{"id", "F1"}, {"url", "https://a.test/p"}}, "https://a.test/p", "F1"},
      {"fragment not a text", Json{{"id", "F1"}, {"url", "https://a.test/p"}, {"urlFragment", 3}},
       "https://a.test/p", "F1"},
      {"no id", Json{{"url", "https://a.test/p"}}, "https://old.test/", "OLD"},
      {"url not a text", Json{{"id", "F1"}, {"url", nullptr}}, "https://old.test/", "OLD"},
      {"not an object", Json("frame"), "https://old.test/", "OLD"},
  };
  const SteadyTime t0 = SteadyTime() + std::chrono::seconds(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TabState tab = new_tab_state("S", t0);
    tab.url = "https://old.test/";
    tab.main_frame_id = "OLD";
    tab.network.push_back(new_network_record("r", "GET", "u", "Other", ""));
    push_problem(tab.problems, "p");
    tab.problem_count = 3;
    tab.failed_count = 2;
    tab.request_urls["r"] = "u";
    tab.inflight.insert("x");
    tab.popup_gesture_at = t0;
    tab.pending_setup.emplace_back(7, "Page.enable");

    adopt_main_frame(tab, c.frame);
    EXPECT_EQ(tab.url, c.url);
    EXPECT_EQ(tab.main_frame_id, c.frame_id);
    EXPECT_TRUE(tab.network.empty());
    EXPECT_TRUE(tab.problems.empty());
    EXPECT_TRUE(tab.request_urls.empty());
    EXPECT_EQ(tab.problem_count, 0u);
    EXPECT_EQ(tab.failed_count, 0u);
    EXPECT_EQ(tab.inflight.size(), 1u);
    EXPECT_EQ(tab.last_activity, t0);
    EXPECT_EQ(tab.popup_gesture_at, t0);
    EXPECT_EQ(tab.pending_setup.size(), 1u);
  }
}

// The field is written whenever a text is given, but the result is true only when a report was
// asked for and the value changed; "new" without a report is written yet returns false.
TEST(UpdateTabText, ReportsOnlyAskedChanges) {
  struct Case {
    std::optional<std::string> text;
    bool report;
    bool result;
    std::string field;
  };
  Case cases[] = {
      {std::nullopt, true, false, "old"},
      {"old", true, false, "old"},
      {"new", false, false, "new"},
      {"new", true, true, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)") + (c.report ? " reported" : ""));
    std::string field = "old";
    EXPECT_EQ(update_tab_text(c.text, c.report, field), c.result);
    EXPECT_EQ(field, c.field);
  }
}

// The value is preferred over the description, so {"value":"v","description":"d"} gives "v". An
// object with neither, a null value beside a numeric description, or a non-object gives nullopt.
TEST(RemoteObjectText, ValueThenDescription) {
  struct Case {
    Json object;
    std::optional<std::string> text;
  };
  Case cases[] = {
      {Json{{"value", "v"}, {"description", "d"}}, "v"},
      {Json{{"value", 42}, {"description", "42"}}, "42"},
      {Json{{"type", "undefined"}}, std::nullopt},
      {Json{{"value", nullptr}, {"description", 1}}, std::nullopt},
      {Json("text"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_json_line(c.object));
    EXPECT_EQ(remote_object_text(c.object), c.text);
  }
}

// Only the first two arguments are looked at, and those with a text are joined by a space, so
// [bare, bare, c] gives "" because c is third. An empty array gives "", and a null pointer gives
// nullopt.
TEST(JoinValueTexts, FirstTwoArgumentsWithTexts) {
  struct Case {
    Json args;
    std::string joined;
  };
  Json text_a = {{"type", "string"}, {"value", "a"}};
  Json text_b = {{"type", "string"}, {"value", "b"}};
  Json text_c = {{"type", "string"}, {"value", "c"}};
  Json number = {{"type", "number"}, {"value", 1.5}, {"description", "1.5"}};
  Json bare = {{"type", "undefined"}};
  Case cases[] = {
      {Json::array({text_a, text_b, text_c}), "a b"},
      {Json::array({number}), "1.5"},
      {Json::array({bare, text_c}), "c"},
      {Json::array({bare, bare, text_c}), ""},
      {Json::array(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_json_line(c.args));
    EXPECT_EQ(join_value_texts(&c.args), c.joined);
  }
  EXPECT_EQ(join_value_texts(nullptr), std::nullopt);
}

// reset_ref_table clears refs and snapshots and raises page_generation by one while keeping the
// counter. forget_snapshots clears the snapshots only, leaving refs, the counter and the
// generation as they were.
TEST(ResetRefTable, KeepsTheCounter) {
  SessionState state = new_session_state("S");
  state.refs.refs[11] = "e1";
  state.refs.snapshots.entries.push_back(InspectSnapshot{.id = "s2"});
  state.refs.counter = 2;
  reset_ref_table(state);
  EXPECT_EQ(state.page_generation, 1u);
  EXPECT_TRUE(state.refs.refs.empty());
  EXPECT_TRUE(state.refs.snapshots.empty());
  EXPECT_EQ(state.refs.counter, 2u);

  state.refs.refs[12] = "e3";
  state.refs.snapshots.entries.push_back(InspectSnapshot{.id = "s4"});
  state.refs.counter = 4;
  state.refs.forget_snapshots();
  EXPECT_TRUE(state.refs.snapshots.empty());
  EXPECT_EQ(state.refs.refs.size(), 1u);
  EXPECT_EQ(state.refs.counter, 4u);
  EXPECT_EQ(state.page_generation, 1u);
}

}  // namespace
}  // namespace vorn
