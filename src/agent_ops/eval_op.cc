/*
 * Checks an eval request, wraps its expression for the page, runs it read-only through evaluate,
 * and parses the returned string as JSON under the answer's "value" key. run_eval goes through the
 * other three functions in that order.
 */
#include "agent_ops/eval_op.h"

#include <utility>

#include "agent_ops/page_script.h"
#include "support/text.h"

namespace vorn {

Status check_eval_request(const action::Eval& request, bool agent_eval) {
  // Permission is checked before size, so a pane without eval gets the permission message even for
  // an empty expression.
  if (!agent_eval)
    return Error("eval is disabled; open a new pane with vorn-agent open --allow-eval");
  if (trim_white_space(request.js).empty() || request.js.size() > kMaxEvalJsBytes)
    return Error("js must be a nonempty expression of at most 4096 bytes");
  return ok_status();
}

std::string eval_expression(std::string_view js) {
  // For example, a result 20000 characters long comes back 16385 characters long and is refused by
  // the size check in read_eval_output instead of being parsed.
  return json_text_expression(js) + ".slice(0, 16385)";
}

Result<Json> read_eval_output(const Json& value) {
  if (!value.is_string()) return Error("eval did not return JSON");
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > kMaxJsonOutputBytes)
    return Error("eval output exceeds 16 KiB; return a smaller value");
  auto parsed = parse_json_lenient(text);
  if (!parsed) return std::move(parsed).error();
  Json answer = Json::object();
  answer["value"] = std::move(*parsed);
  return answer;
}

awaitable<Result<Json>> run_eval(const action::Eval& request, SessionState& session,
                                 StepContext& ctx) {
  if (auto checked = check_eval_request(request, session.agent_eval); !checked)
    co_return std::move(checked).error();
  auto value = co_await evaluate(eval_expression(request.js), kReadOnlyTimeoutMs,
                                 ScriptMode::kReadOnly, session, ctx);
  if (!value) co_return std::move(value).error();
  co_return read_eval_output(*value);
}

}  // namespace vorn
