/*
 * Checks the JSON that state_report builds from a SessionState and a given width and height, where
 * every key beyond url, viewport, hasFrame and notice appears only while its condition holds. A
 * fixture keeps one fresh session and adds console problems the way the tab counts them. Free
 * tests pin the scroll probe's exact JavaScript text, how scroll_position_json turns the probe's
 * answer into a position, and how status_text writes a status. A last test runs run_state through
 * StepHarness with a deadline already passed, so every browser call is refused before it reaches
 * the placeholder connection.
 */
#include "agent_ops/state_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "unit/agent_ops/step_harness.h"

namespace vorn {
namespace {

// problem() mirrors how a tab counts a console problem: push_problem only adds the line to the
// tail, so problem_count is raised separately.
class StateReportTest : public ::testing::Test {
 protected:
  SessionState session = new_session_state("S1");
  TabState& tab() { return session.tabs[session.current]; }
  Json report() { return state_report(session, 1280, 800); }
  void problem(std::string line) {
    push_problem(tab().problems, std::move(line));
    ++tab().problem_count;
  }
};

// A fresh session reports the about:blank address, no frame and the starting notice; clearing the
// status keeps the notice key as null, and a stored screenshot turns hasFrame true.
TEST_F(StateReportTest, FreshSessionHasOnlyTheFourKeys) {
  EXPECT_EQ(report(), Json::parse(R"({"url":"about:blank","viewport":{"height":800,"width":1280},
                                      "hasFrame":false,"notice":"Starting Chrome\u2026"})"));
  session.status.reset();
  session.latest_screenshot = "iVBOR";
  tab().url = "http://127.0.0.1:8000/";
  EXPECT_EQ(report(), Json::parse(R"({"url":"http://127.0.0.1:8000/",
                                      "viewport":{"height":800,"width":1280},
                                      "hasFrame":true,"notice":null})"));
}

// An emulated size replaces the 1280 by 800 passed to state_report.
TEST_F(StateReportTest, EmulatedViewportTakesThePlaceOfTheGivenOne) {
  session.emulated_viewport = {{390, 844}};
  EXPECT_EQ(report()["viewport"], Json::parse(R"({"height":844,"width":390})"));
}

// "blocked" appears only while blocking is on, and then shows the count even when it is 0.
TEST_F(StateReportTest, BlockedOnlyWhenBlocking) {
  EXPECT_FALSE(report().contains("blocked"));
  session.blocking = true;
  EXPECT_EQ(report()["blocked"], Json(0));
  session.blocked_count = 7;
  EXPECT_EQ(report()["blocked"], Json(7));
}

TEST_F(StateReportTest, ProblemsWithTheirTailOnlyWhenCounted) {
  EXPECT_FALSE(report().contains("problems"));
  // tail_json has nothing to give while nothing has been counted.
  EXPECT_EQ(tail_json(session, true), std::nullopt);

  problem("console error: a");
  problem("console error: b");
  problem("exception: c");
  // This line goes into the tail without raising problem_count, so console stays 3; the network
  // figure comes from failed_count alone.
  push_problem(tab().problems, "failed: http://x/ (net::ERR_FAILED)");
  tab().failed_count = 1;
  EXPECT_EQ(report()["problems"],
            Json::parse(R"j({"console":3,"network":1,"tail":["console error: a","console error: b",
                            "exception: c","failed: http://x/ (net::ERR_FAILED)"]})j"));
  Json inspected = Json::object();
  // Passing false leaves the tail out and keeps only the two counts.
  problems_json(session, inspected, false);
  EXPECT_EQ(inspected, Json::parse(R"({"problems":{"console":3,"network":1}})"));
}

// A failed request alone is enough for the problems key to appear, with an empty tail.
TEST_F(StateReportTest, FailedRequestAloneCountsAsAProblem) {
  tab().failed_count = 2;
  EXPECT_EQ(report()["problems"], Json::parse(R"({"console":0,"network":2,"tail":[]})"));
}

TEST_F(StateReportTest, DownloadsInTheOrderTheyBeganWithoutTheirGuid) {
  EXPECT_FALSE(report().contains("downloads"));
  // Entries come out in the order they were pushed, each without its guid.
  push_download(session.downloads, DownloadRecord{"g1", "a.pdf", "completed", 1234});
  push_download(session.downloads, DownloadRecord{"g2", "download", "inProgress", 0});
  EXPECT_EQ(report()["downloads"],
            Json::parse(R"([{"bytes":1234,"filename":"a.pdf","state":"completed"},
                            {"bytes":0,"filename":"download","state":"inProgress"}])"));
}

TEST_F(StateReportTest, ExploringOnlyWhileAnExplorationRuns) {
  EXPECT_FALSE(report().contains("exploring"));
  // Engaging the optional exploration is what makes the exploring object appear.
  session.exploration.emplace();
  EXPECT_TRUE(report()["exploring"].is_object());
}

// Pins the probe's JavaScript character for character, indentation of 20 and 16 spaces included;
// the 217-character length checks the same text a second way.
TEST(ScrollMetrics, ProbeIsTheExactExpression) {
  const std::string in20(20, ' '), in16(16, ' ');
  const std::string expected = "(() => ({\n" + in20 + "scrollY: Math.round(window.scrollY),\n" +
                               in20 + "scrollHeight: document.documentElement.scrollHeight,\n" +
                               in20 + "viewportHeight: window.innerHeight,\n" + in16 + "}))()";
  EXPECT_EQ(kScrollMetricsExpression, expected);
  EXPECT_EQ(kScrollMetricsExpression.size(), 217u);
}

TEST(ScrollMetrics, PositionFromTheProbesAnswer) {
  struct Case {
    const char* name;
    const char* metrics;
    const char* position;
  };
  // atTop holds for scrollY 0 or 1; atBottom holds when scrollY plus viewportHeight reaches
  // scrollHeight less one: 2199 + 800 = 2999 counts, 2198 + 800 = 2998 does not. Members that are
  // not whole numbers within the 64-bit signed range read as 0, so 1e300 gives 0 while 2.0 gives
  // 2; with -3, 2 + (-3) = -1 reaches 0 - 1, so atBottom holds. Extreme values compare without
  // overflowing.
  const Case cases[] = {
      {"top of a long page", R"({"scrollY":0,"scrollHeight":3000,"viewportHeight":800})",
       R"({"atBottom":false,"atTop":true,"scrollHeight":3000,"scrollY":0,"viewportHeight":800})"},
      {"shorter than the viewport", R"({"scrollY":0,"scrollHeight":500,"viewportHeight":800})",
       R"({"atBottom":true,"atTop":true,"scrollHeight":500,"scrollY":0,"viewportHeight":800})"},
      {"one pixel short of the bottom",
       R"({"scrollY":2199,"scrollHeight":3000,"viewportHeight":800})",
       R"({"atBottom":true,"atTop":false,"scrollHeight":3000,"scrollY":2199,"viewportHeight":800})"},
      {"two pixels short", R"({"scrollY":2198,"scrollHeight":3000,"viewportHeight":800})",
       R"({"atBottom":false,"atTop":false,"scrollHeight":3000,"scrollY":2198,"viewportHeight":800})"},
      {"one pixel down still at top", R"({"scrollY":1,"scrollHeight":3000,"viewportHeight":800})",
       R"({"atBottom":false,"atTop":true,"scrollHeight":3000,"scrollY":1,"viewportHeight":800})"},
      {"unreadable members read as 0",
       R"({"scrollY":1.5,"scrollHeight":"3000","viewportHeight":18446744073709551615})",
       R"({"atBottom":true,"atTop":true,"scrollHeight":0,"scrollY":0,"viewportHeight":0})"},
      {"whole floats are numbers", R"({"scrollY":2.0,"scrollHeight":1e300,"viewportHeight":-3})",
       R"({"atBottom":true,"atTop":false,"scrollHeight":0,"scrollY":2,"viewportHeight":-3})"},
      {"not an object", "null",
       R"({"atBottom":true,"atTop":true,"scrollHeight":0,"scrollY":0,"viewportHeight":0})"},
      {"extremes do not overflow",
       R"({"scrollY":9223372036854775807,"scrollHeight":-9223372036854775808,
           "viewportHeight":9223372036854775807})",
       R"({"atBottom":true,"atTop":false,"scrollHeight":-9223372036854775808,
           "scrollY":9223372036854775807,"viewportHeight":9223372036854775807})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scroll_position_json(Json::parse(c.metrics)), Json::parse(c.position));
  }
}

// A status is written in decimal, down to the smallest 64-bit value; no status at all reads "no
// response".
TEST(StatusText, DecimalOrNoResponse) {
  EXPECT_EQ(status_text(200), "200");
  EXPECT_EQ(status_text(-1), "-1");
  EXPECT_EQ(status_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(status_text(std::nullopt), "no response");
}

TEST(StateOp, LimitAloneTakesNoSnapshotAndFailedProbesLeaveOnlyTheReport) {
  // With the request deadline gone every browser call is refused: the
  // capture and the scroll probe fail without failing the op, and a snapshot
  // (which would fail it) is not taken.
  test::StepHarness h;
  action::State request;
  request.options.limit = 5;
  request.options.query = "save";
  request.options.format = Format::kJson;
  // A deadline one second in the past makes each browser call fail at once.
  auto ctx = h.context(Clock::now() - std::chrono::seconds(1));
  auto state = h.run(run_state(request, h.session(), ctx));
  ASSERT_TRUE(state.ok()) << state.error().message();
  // The result equals the plain report, with no position and no snapshot key.
  EXPECT_EQ(*state, state_report(h.session(), 1280, 800));
  EXPECT_EQ((*state)["hasFrame"], Json(false));
}

}  // namespace
}  // namespace vorn
