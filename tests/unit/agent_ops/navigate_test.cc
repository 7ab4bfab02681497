/*
 * Tests the navigate action's pieces. snapshot_wanted decides whether a snapshot follows, and
 * navigation_outcome reads the browser's navigate reply. settle_check and settle_wait decide when
 * the page has settled, using two signals: page_generation moving past a saved value, or the tab's
 * url equalling the target. run_navigate refuses a bad address before touching session state, and
 * origin_text reports the current tab's origin.
 */
#include "agent_ops/navigate.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/agent_ops/step_harness.h"

namespace vorn {
namespace {

using std::chrono::seconds;

action::Navigate navigate_to(std::string url) {
  action::Navigate request;
  request.url = std::move(url);
  return request;
}

TEST(Navigate, WhichRequestsWantASnapshot) {
  struct Case {
    const char* name;
    bool snapshot;
    InspectOptions options;
    bool wanted;
  };
  InspectOptions json_format;
  json_format.format = Format::kJson;
  json_format.interactive = true;
  InspectOptions since;
  since.since = "s1";
  InspectOptions query;
  query.query = "save";
  InspectOptions limit;
  limit.limit = 0;
  // A snapshot is wanted when asked for directly, or when since, query or limit is set, even limit
  // 0. Format and interactive alone do not ask for one.
  const Case cases[] = {
      {"nothing", false, {}, false},
      {"format and interactive alone", false, json_format, false},
      {"snapshot", true, {}, true},
      {"since", false, since, true},
      {"query", false, query, true},
      {"limit, even 0", false, limit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snapshot_wanted(c.snapshot, c.options), c.wanted);
  }
}

TEST(Navigate, ErrorTextOfTheReplyFailsTheOp) {
  // An errorText string fails the op with a "navigation failed: " prefix. errorText of another
  // type, or a null reply, counts as success.
  auto failed = navigation_outcome(
      Json::parse(R"({"frameId":"F","errorText":"net::ERR_CONNECTION_REFUSED"})"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "navigation failed: net::ERR_CONNECTION_REFUSED");
  EXPECT_TRUE(navigation_outcome(Json::parse(R"({"frameId":"F","loaderId":"L"})")).ok());
  EXPECT_TRUE(navigation_outcome(Json::parse(R"({"errorText":7})")).ok());
  EXPECT_TRUE(navigation_outcome(Json(nullptr)).ok());
}

TEST(Navigate, SettleRule) {
  SessionState session = new_session_state("S1");
  const Deadline now = Clock::now();
  const Deadline later = now + seconds(1);
  const std::string target = "http://127.0.0.1:8000/";
  // The fourth argument is the time being checked and the fifth is the deadline, so check(...,
  // later) tests exactly at the deadline.
  auto check = [&](std::uint64_t saved, Deadline at) {
    return settle_check(session, saved, target, at, later);
  };

  session.page_generation = 3;
  // Generation 3 with 3 saved means no new document yet; a saved 2 means one replaced the old
  // document after the value was saved.
  EXPECT_EQ(check(3, now), SettleCheck::kWaiting);
  EXPECT_EQ(check(2, now), SettleCheck::kSettled) << "document replaced after the reply";
  // Reaching the deadline exactly counts as timed out, even though the page has settled.
  EXPECT_EQ(check(2, later), SettleCheck::kTimedOut) << "the deadline is tested first";

  session.tabs[0].url = "http://127.0.0.1:8000";
  // Without the trailing slash the url differs from the target, so there is no URL normalisation
  // here.
  EXPECT_EQ(check(3, now), SettleCheck::kWaiting) << "byte for byte";
  session.tabs[0].url = target;
  EXPECT_EQ(check(3, now), SettleCheck::kSettled);
  EXPECT_EQ(check(3, later + seconds(1)), SettleCheck::kTimedOut);
}

TEST(Navigate, SettleWaitEndsAtOnceWhenTheTabAlreadyShowsTheTarget) {
  test::StepHarness h;
  // Since the url already matches the target, the wait returns at once.
  h.session().tabs[0].url = "http://127.0.0.1:8000/";
  auto ctx = h.context();
  auto settled = h.run(settle_wait(h.session(), ctx, "http://127.0.0.1:8000/"));
  EXPECT_TRUE(settled.ok());
}

TEST(Navigate, SettleWaitTimesOutWithItsOwnMessage) {
  test::StepHarness h;
  struct Case {
    const char* name;
    Deadline request_deadline;
    Clock::duration timeout;
  };
  // A zero settle timeout and a request deadline already past both give navigate's own message,
  // not the generic request timeout.
  const Case cases[] = {
      {"settle timeout", Clock::now() + seconds(12), Clock::duration::zero()},
      {"request deadline first", Clock::now() - seconds(1), seconds(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = h.context(c.request_deadline);
    auto settled = h.run(settle_wait(h.session(), ctx, "http://127.0.0.1:8000/", c.timeout));
    ASSERT_FALSE(settled.ok());
    EXPECT_EQ(settled.error().message(), "navigate timed out before the page settled");
  }
}

TEST(Navigate, BadAddressLeavesStatusAndTabAlone) {
  test::StepHarness h;
  const SteadyTime before = h.session().tabs[0].last_activity;
  auto ctx = h.context();
  // The refusal is normalize_url's scheme message. The harness's initial status and the tab's
  // activity time are unchanged, so nothing in the session was touched.
  auto refused = h.run(run_navigate(navigate_to("mailto:a@b.c"), h.session(), ctx));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Only http:// and https:// URLs are supported");
  EXPECT_EQ(h.session().status, "Starting Chrome\u2026");
  EXPECT_EQ(h.session().tabs[0].last_activity, before);
}

TEST(Navigate, StatusLineIsClearedWhenTheCallEndsEvenInFailure) {
  test::StepHarness h;
  const SteadyTime before = h.session().tabs[0].last_activity;
  auto ctx = h.context(Clock::now() - seconds(1));
  // This address passes normalisation, so the run goes on and fails only on the past deadline.
  auto failed = h.run(run_navigate(navigate_to("127.0.0.1:9"), h.session(), ctx));
  ASSERT_FALSE(failed.ok());
  // Even on that failure path the status is reset to nullopt, and the tab's activity time moves
  // forward.
  EXPECT_EQ(h.session().status, std::nullopt);
  EXPECT_GT(h.session().tabs[0].last_activity, before);
}

TEST(Navigate, OriginText) {
  SessionState session = new_session_state("S1");
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"https://example.com:8443/a/b?q=1#f", "https://example.com:8443/"},
      {"https://example.com:443/a", "https://example.com/"},
      {"http://127.0.0.1:8000/x", "http://127.0.0.1:8000/"},
      {"about:blank", "about:///"},
      {"not a url", "about:blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    session.tabs[0].url = c.url;
    EXPECT_EQ(origin_text(session), c.origin);
  }
}

}  // namespace
}  // namespace vorn
