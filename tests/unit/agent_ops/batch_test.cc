/*
 * Tests run_batch, which checks a whole action list up front and then hands each action to a step
 * runner in order. It refuses, before any step runs and in this order: a size outside 1 to 20,
 * then close, replay or explore mixed with other actions, then more than one screenshot. Results
 * are gathered as step-numbered entries, leaving out those whose dispatched is true. The first
 * failing step ends the batch, which still succeeds with a failed entry.
 */
#include "agent_ops/batch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn {
namespace {

Action act(const Json& value) {
  auto a = deserialize_action(value);
  EXPECT_TRUE(a.ok()) << value.dump();
  return std::move(*a);
}

Action state() { return act({{"op", "state"}}); }
Action screenshot() { return act({{"op", "screenshot"}}); }
Action close_op() { return act({{"op", "close"}}); }
Action replay() { return act({{"op", "replay"}}); }
Action explore() { return act({{"op", "explore"}}); }

// Runs `actions` through a fake step runner that yields `outcomes` in turn.
class BatchTest : public ::testing::Test {
 protected:
  // The fake runner returns the queued outcomes by call number, then echoes its 1-based step;
  // steps_run_ shows whether any step ran.
  Result<Json> run(std::vector<Action> actions) {
    std::optional<Result<Json>> out;
    StepRunner step = [this](Action) -> awaitable<Result<Json>> {
      size_t n = steps_run_++;
      if (n < outcomes_.size()) co_return outcomes_[n];
      co_return Json{{"step", n + 1}};
    };
    auto body = [&, actions = std::move(actions)]() mutable -> awaitable<void> {
      out = co_await run_batch(std::move(actions), step);
    };
    asio::co_spawn(io_, std::move(body), asio::detached);
    io_.run();
    // A stopped io_context runs nothing more until restarted, and the refusal test calls run once
    // per case.
    io_.restart();
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : Result<Json>(Error("did not finish"));
  }

  asio::io_context io_;
  std::vector<Result<Json>> outcomes_;
  size_t steps_run_ = 0;
};

TEST_F(BatchTest, RefusalsComeFirstAndInOrder) {
  auto many = [](size_t n, Action (*make)()) {
    std::vector<Action> v;
    for (size_t i = 0; i < n; ++i) v.push_back(make());
    return v;
  };
  // Twenty-one actions including a close: the size check must win.
  std::vector<Action> long_with_close = many(21, state);
  long_with_close.push_back(close_op());
  // Two screenshots and a close: the kind check must win.
  std::vector<Action> close_and_two_shots = many(2, screenshot);
  close_and_two_shots.push_back(close_op());

  // The dash is U+2013, spelled out in bytes.
  const std::string kSize = "a batch needs 1\xE2\x80\x93" "20 actions";
  struct Case {
    const char* name;
    std::vector<Action> actions;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, kSize});
  cases.push_back({"21", many(21, state), kSize});
  cases.push_back({"size before kind", std::move(long_with_close), kSize});
  for (auto make : {close_op, replay, explore}) {
    std::vector<Action> v = many(2, state);
    v.push_back(make());
    cases.push_back({"alone", std::move(v), "close, replay and explore must be sent on their own"});
  }
  cases.push_back({"kind before screenshots", std::move(close_and_two_shots),
                   "close, replay and explore must be sent on their own"});
  cases.push_back({"two screenshots", many(2, screenshot), "a batch can return at most one screenshot"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(std::move(c.actions));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(steps_run_, 0u);
  }
}

// Twenty actions including one screenshot is the largest accepted batch.
TEST_F(BatchTest, RunsTwentyStepsAndOneScreenshot) {
  std::vector<Action> actions;
  actions.push_back(screenshot());
  for (int i = 0; i < 19; ++i) actions.push_back(state());
  auto r = run(std::move(actions));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["completed"], 20);
  EXPECT_EQ((*r)["results"].size(), 20u);
  EXPECT_EQ((*r)["results"][19], (Json{{"result", {{"step", 20}}}, {"step", 20}}));
  EXPECT_FALSE(r->contains("failed"));
}

TEST_F(BatchTest, DispatchedResultsAreLeftOut) {
  outcomes_ = {Json{{"a", 1}}, Json{{"dispatched", true}}, Json{{"dispatched", 1}}, Json{{"dispatched", false}},
               Json(true)};
  // Only dispatched equal to true is dropped, yet completed still counts every step run.
  auto r = run({state(), state(), state(), state(), state()});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json_line(*r),
            R"({"completed":5,"results":[{"result":{"a":1},"step":1},{"result":{"dispatched":1},"step":3},)"
            R"({"result":{"dispatched":false},"step":4},{"result":true,"step":5}]})");
}

TEST_F(BatchTest, FirstFailureEndsTheBatchInsideASuccess) {
  outcomes_ = {Json{{"a", 1}}, Json{{"dispatched", true}}, Error("agent request timed out").caused_by("deep")};
  // The third step fails, so completed is 2, only its top-level message is kept, and the fourth
  // step never runs.
  auto r = run({state(), state(), state(), state()});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json_line(*r),
            R"({"completed":2,"failed":{"error":"agent request timed out","step":3},)"
            R"("results":[{"result":{"a":1},"step":1}]})");
  EXPECT_EQ(steps_run_, 3u);
}

}  // namespace
}  // namespace vorn
