/*
 * Checks a batch as a whole, then runs its steps one after another through the caller's runner and
 * gathers their results. Nothing runs unless every check passes. The first failing step ends the
 * batch, which then reports how far it got instead of failing outright.
 */
#include "agent_ops/batch.h"

#include <algorithm>
#include <string>

namespace vorn {

namespace {

bool must_run_alone(const Action& a) {
  return std::holds_alternative<action::Replay>(a) || std::holds_alternative<action::Explore>(a) ||
         std::holds_alternative<action::Close>(a);
}

bool is_dispatched(const Json& result) {
  if (!result.is_object()) return false;
  auto it = result.find("dispatched");
  return it != result.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

awaitable<Result<Json>> run_batch(std::vector<Action> actions, StepRunner run_step) {
  if (actions.empty() || actions.size() > kMaxBatchSteps)
    co_return Error("a batch needs 1\u2013" + std::to_string(kMaxBatchSteps) + " actions");
  // Checked before any step runs, so a rejected batch has no effects.
  if (std::any_of(actions.begin(), actions.end(), must_run_alone))
    co_return Error("close, replay and explore must be sent on their own");
  auto screenshots = std::count_if(actions.begin(), actions.end(),
                                   [](const Action& a) { return std::holds_alternative<action::Screenshot>(a); });
  if (screenshots > 1) co_return Error("a batch can return at most one screenshot");

  Json results = Json::array();
  for (size_t n = 0; n < actions.size(); ++n) {
    // Each step is awaited before the next starts. Moving the action out leaves its slot
    // moved-from.
    Result<Json> outcome = co_await run_step(std::move(actions[n]));
    // Example: if step 3 fails, "completed" is 2 and "failed" names step 3. The results gathered
    // so far are still returned, inside a successful value.
    if (!outcome) {
      Json failed = Json::object();
      failed["error"] = outcome.error().message();
      failed["step"] = n + 1;
      Json batch = Json::object();
      batch["completed"] = n;
      batch["failed"] = std::move(failed);
      batch["results"] = std::move(results);
      co_return batch;
    }
    // A dispatched result gets no entry but still counts toward "completed", so entries may number
    // fewer than completed steps.
    if (is_dispatched(*outcome)) continue;
    Json entry = Json::object();
    entry["result"] = std::move(*outcome);
    entry["step"] = n + 1;
    results.push_back(std::move(entry));
  }
  Json batch = Json::object();
  batch["completed"] = actions.size();
  batch["results"] = std::move(results);
  co_return batch;
}

}  // namespace vorn
