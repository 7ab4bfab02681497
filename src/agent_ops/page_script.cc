/*
 * Runs JavaScript in the page through Runtime.evaluate and Runtime.callFunctionOn. Each runner
 * builds its parameters with a pure helper and reads page_generation before the awaited call and
 * again after it. It then hands both readings to finish_evaluation, which turns the reply into a
 * value or an error. eval_json wraps an expression so the page returns JSON text, then reads that
 * text back under a size cap.
 */
#include "agent_ops/page_script.h"

#include <utility>

#include "agent_ops/cdp_call.h"
#include "support/text.h"

namespace vorn {
Json evaluate_params(std::string expression, std::uint32_t timeout_ms, ScriptMode mode) {
  // silent keeps an exception thrown by the expression from being reported or pausing the page;
  // returnByValue has the result come back as a plain value rather than a remote object.
  Json params = {{"expression", std::move(expression)},
                 {"returnByValue", true},
                 {"throwOnSideEffect", mode == ScriptMode::kReadOnly},
                 {"timeout", timeout_ms},
                 {"silent", true}};
  if (mode == ScriptMode::kWritable) params["awaitPromise"] = true;
  return params;
}

Json call_function_params(std::string object_id, std::string function_declaration,
                          std::vector<Json> arguments) {
  Json args = Json::array();
  // Each argument goes in as a CDP call argument passed by value, so 3 becomes {"value":3}.
  for (auto& a : arguments) {
    Json wrapped = Json::object();
    wrapped["value"] = std::move(a);
    args.push_back(std::move(wrapped));
  }
  return Json{{"functionDeclaration", std::move(function_declaration)},
              {"objectId", std::move(object_id)},
              {"arguments", std::move(args)},
              {"returnByValue", true},
              {"silent", true}};
}

std::string exception_text(const Json& exception_details) {
  const std::string* text = nullptr;
  if (exception_details.is_object()) {
    // The thrown value's description is preferred. The details' own text is used when that yields
    // none, and "evaluation failed" when neither does.
    if (auto it = exception_details.find("exception"); it != exception_details.end())
      text = json_text(*it, "description");
    if (text == nullptr) text = json_text(exception_details, "text");
  }
  if (text == nullptr) return "evaluation failed";
  return std::string(truncate_chars(*text, kMaxExceptionChars));
}

Result<Json> finish_evaluation(Result<Json> reply, std::uint64_t generation_before,
                               std::uint64_t generation_after) {
  if (!reply) return std::move(reply).error();
  // Checked after the call's error, so a failed call reports its own error even if the page also
  // changed.
  if (generation_after != generation_before)
    return Error("page changed during evaluation; retry on the current page");
  const Json& result = *reply;
  // A reply without a usable result, or a result with no value field such as undefined, yields
  // JSON null.
  if (!result.is_object()) return Json(nullptr);
  if (auto it = result.find("exceptionDetails"); it != result.end())
    return Error(exception_text(*it));
  auto remote = result.find("result");
  if (remote == result.end() || !remote->is_object()) return Json(nullptr);
  auto value = remote->find("value");
  if (value == remote->end()) return Json(nullptr);
  return *value;
}

awaitable<Result<Json>> evaluate(std::string expression, std::uint32_t timeout_ms, ScriptMode mode,
                                 SessionState& session, StepContext& ctx) {
  // Read before sending, so the reading taken after the await shows any handler update made during
  // the wait.
  const std::uint64_t before = session.page_generation;
  Json params = evaluate_params(std::move(expression), timeout_ms, mode);
  auto reply = co_await cdp_call_with_deadline(session, ctx, "Runtime.evaluate", std::move(params));
  co_return finish_evaluation(std::move(reply), before, session.page_generation);
}

awaitable<Result<Json>> call_function_on(SessionState& session, StepContext& ctx,
                                         std::string object_id, std::string function_declaration,
                                         std::vector<Json> arguments) {
  const std::uint64_t before = session.page_generation;
  Json params = call_function_params(std::move(object_id), std::move(function_declaration),
                                     std::move(arguments));
  auto reply =
      co_await cdp_call_with_deadline(session, ctx, "Runtime.callFunctionOn", std::move(params));
  co_return finish_evaluation(std::move(reply), before, session.page_generation);
}

std::string json_text_expression(std::string_view expression) {
  std::string out = "(JSON.stringify((\n";
  out += expression;
  out += "\n)) ?? 'null')";
  return out;
}

Result<Json> read_json_text(const Json& value) {
  if (!value.is_string()) return Error("expression did not return JSON");
  const auto& text = value.get_ref<const std::string&>();
  // The cap counts bytes of the text, 16384, and is checked before any parsing.
  if (text.size() > kMaxJsonOutputBytes) return Error("expression output exceeds 16 KiB");
  // Lenient: JSON.stringify writes a lone surrogate of a page string as an
  // escape, which is still the page's answer.
  return parse_json_lenient(text);
}

awaitable<Result<Json>> eval_json(std::string_view expression, SessionState& session,
                                  StepContext& ctx) {
  // The wrapped expression runs read-only with a 1000 ms limit.
  auto value = co_await evaluate(json_text_expression(expression), kReadOnlyTimeoutMs,
                                 ScriptMode::kReadOnly, session, ctx);
  if (!value) co_return std::move(value).error();
  co_return read_json_text(*value);
}

}  // namespace vorn
