/*
 * Tests the eval action's checks and its page-side text handling. check_eval_request refuses in a
 * fixed order, with the disabled flag checked before the text, and run_eval gives the same
 * refusals before the browser is asked. eval_expression builds the expression sent to the page,
 * and read_eval_output turns the page's JSON text into {"value": ...} or into a size or parse
 * error.
 */
#include "agent_ops/eval_op.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/agent_ops/step_harness.h"
#include "support/json.h"

namespace vorn {
namespace {

constexpr const char* kDisabled =
    "eval is disabled; open a new pane with vorn-agent open --allow-eval";
constexpr const char* kBadJs = "js must be a nonempty expression of at most 4096 bytes";

TEST(EvalOp, RefusalsInOrder) {
  struct Case {
    const char* name;
    std::string js;
    bool allowed;
    std::string error;  // empty: accepted
  };
  // The limit counts raw bytes of the untrimmed text, while blankness is judged after stripping
  // white space, non-ASCII kinds included. So "  1+1 " passes, but 4095 digits with a space on
  // each side (4097 bytes) is refused.
  const Case cases[] = {
      {"disabled comes first", "   ", false, kDisabled},
      {"disabled", "1+1", false, kDisabled},
      {"blank", "   ", true, kBadJs},
      {"empty", "", true, kBadJs},
      {"only Unicode white space", "\xe3\x80\x80\xc2\xa0\n", true, kBadJs},
      {"4096 bytes", std::string(4096, '1'), true, ""},
      {"4097 bytes", std::string(4097, '1'), true, kBadJs},
      {"white space counts toward the limit", " " + std::string(4095, '1') + " ", true, kBadJs},
      {"surrounded by white space", "  1+1 ", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With allowed false the disabled message wins even for blank text.
    auto checked = check_eval_request(action::Eval{c.js}, c.allowed);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok());
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message(), c.error);
    }
  }
}

TEST(EvalOp, RefusesBeforeTheBrowserIsAsked) {
  test::StepHarness h;
  h.session().agent_eval = false;
  auto ctx = h.context();
  // The session flag is what counts; the context alone does not enable eval.
  auto refused = h.run(run_eval(action::Eval{"1+1"}, h.session(), ctx));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), kDisabled);

  // Turning the flag on for the same session and context moves the refusal on to the text check.
  h.session().agent_eval = true;
  auto blank = h.run(run_eval(action::Eval{" \t"}, h.session(), ctx));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message(), kBadJs);
}

TEST(EvalOp, PageSideTextRunsTheUntrimmedExpressionAndCutsOneOverTheLimit) {
  EXPECT_EQ(eval_expression(" 1+1 "), "(JSON.stringify((\n 1+1 \n)) ?? 'null').slice(0, 16385)");
}

TEST(EvalOp, ReadingThePagesAnswer) {
  EXPECT_EQ(*read_eval_output(Json("2")), Json::parse(R"({"value":2})"));
  EXPECT_EQ(*read_eval_output(Json("null")), Json::parse(R"({"value":null})"));
  EXPECT_EQ(*read_eval_output(Json("\"hi\"")), Json::parse(R"({"value":"hi"})"));
  // 16382 characters plus two quotes is 16384 bytes, the largest accepted.
  const std::string at_limit = "\"" + std::string(16382, 'a') + "\"";  // 16,384 bytes
  EXPECT_EQ((*read_eval_output(Json(at_limit)))["value"], Json(std::string(16382, 'a')));

  struct Case {
    const char* name;
    Json value;
    std::string error;
  };
  // 16383 characters plus quotes is 16385 bytes, one over. The truncated "[" case shows that size
  // is checked before parsing, since cut text is reported as oversize rather than as bad JSON.
  const Case cases[] = {
      {"not a text", Json(2), "eval did not return JSON"},
      {"null", Json(nullptr), "eval did not return JSON"},
      {"16,385 bytes", Json("\"" + std::string(16383, 'a') + "\""),
       "eval output exceeds 16 KiB; return a smaller value"},
      {"cut by the page", Json("[\"" + std::string(16383, 'a')),
       "eval output exceeds 16 KiB; return a smaller value"},
      {"not JSON", Json("{\"a\""), parse_json_lenient("{\"a\"").error().message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_eval_output(c.value);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

}  // namespace
}  // namespace vorn
