// The rules of pointer, drag and history input, all decided before
// anything is sent to the browser.
#include <gtest/gtest.h>

#include "agent_ops/element_resolution.h"
#include "agent_ops/hit_test_script.h"
#include "agent_ops/pointer_actions.h"
#include "agent_ops/press.h"
#include "support/json.h"

namespace vorn {
namespace {

// pointer_target returns the caller's message verbatim, so one check serves both click and hover.
constexpr std::string_view kClickMessage = "click needs exactly one of ref, selector, or both x and y";

struct TargetCase {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::optional<double> x;
  std::optional<double> y;
  // Index into the returned variant: 0 for a ref, 1 for a selector, 2 for a point, as the cases
  // show.
  int form;  // variant index, or -1 for the refusal
};

TEST(PointerTarget, ExactlyOneForm) {
  // Exactly one of ref, selector or a complete x and y pair is accepted. Any mix, or a lone
  // coordinate, is refused, and y=0 still counts as given.
  const TargetCase cases[] = {
      {"e1", {}, {}, {}, 0},
      {{}, "#go", {}, {}, 1},
      {{}, {}, 3.5, 0, 2},
      {"e1", "#go", {}, {}, -1},
      {"e1", {}, 5, {}, -1},
      {"e1", {}, 5, 6, -1},
      {{}, "#go", {}, 6, -1},
      {{}, "#go", 5, 6, -1},
      {{}, {}, 5, {}, -1},
      {{}, {}, {}, 6, -1},
      {{}, {}, {}, {}, -1},
      // An empty selector is still a selector form; it is refused later.
      {{}, "", {}, {}, 1},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ref.value_or("-") << " " << c.selector.value_or("-")
                                    << " " << c.x.has_value() << c.y.has_value());
    auto target = pointer_target(c.ref, c.selector, c.x, c.y, kClickMessage);
    if (c.form < 0) {
      ASSERT_FALSE(target.ok());
      EXPECT_EQ(target.error().message(), kClickMessage);
    } else {
      ASSERT_TRUE(target.ok());
      EXPECT_EQ(static_cast<int>(target->index()), c.form);
    }
  }
  auto hover = pointer_target({}, "#go", {}, 1, "hover needs exactly one of ref, selector, or both x and y");
  EXPECT_EQ(hover.error().message(), "hover needs exactly one of ref, selector, or both x and y");
  // Negative coordinates pass; this check does not judge range.
  auto point = pointer_target({}, {}, -0.5, 10, kClickMessage);
  EXPECT_EQ(std::get<ActionPoint>(*point), (ActionPoint{-0.5, 10}));
}

TEST(MouseEvent, ExactlyTheKeysOfEachEvent) {
  // Pressed and released events carry button "left" and clickCount 1, and mouseMoved carries
  // neither. The third argument becomes "buttons", and whole numbers print as 7.0 because
  // coordinates are doubles.
  EXPECT_EQ(to_json_line(mouse_event("mousePressed", {12.5, 7}, 1)),
            R"({"button":"left","buttons":1,"clickCount":1,"type":"mousePressed","x":12.5,"y":7.0})");
  EXPECT_EQ(to_json_line(mouse_event("mouseReleased", {12.5, 7}, 0)),
            R"({"button":"left","buttons":0,"clickCount":1,"type":"mouseReleased","x":12.5,"y":7.0})");
  EXPECT_EQ(to_json_line(mouse_event("mouseMoved", {0, 0}, 0)),
            R"({"buttons":0,"type":"mouseMoved","x":0.0,"y":0.0})");
  EXPECT_EQ(to_json_line(mouse_event("mouseMoved", {1, 2}, 1)),
            R"({"buttons":1,"type":"mouseMoved","x":1.0,"y":2.0})");
}

TEST(DragRules, EndsAndStepCount) {
  // Fields are ref, x and y, so this end is a bare point.
  const DragPoint end{std::nullopt, 1.0, 2.0};
  struct Case {
    action::Drag drag;
    std::string_view error;  // empty: accepted
    std::uint32_t steps;
  };
  // Omitted steps default to 8, and the accepted range is 1 to 25 inclusive. A missing end is
  // reported before the step count, so {end, nullopt, 0} gets the endpoint message.
  const Case cases[] = {
      {{end, end, std::nullopt}, "", 8},
      {{end, end, 1}, "", 1},
      {{end, end, 25}, "", 25},
      {{end, end, 0}, "drag steps must be in 1..=25", 0},
      {{end, end, 26}, "drag steps must be in 1..=25", 0},
      {{end, end, 255}, "drag steps must be in 1..=25", 0},
      {{std::nullopt, end, 4}, "drag needs from and to", 0},
      {{end, std::nullopt, 0}, "drag needs from and to", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto steps = drag_step_count(c.drag);
    if (c.error.empty()) {
      ASSERT_TRUE(steps.ok());
      EXPECT_EQ(*steps, c.steps);
    } else {
      ASSERT_FALSE(steps.ok());
      EXPECT_EQ(steps.error().message(), c.error);
    }
  }
}

TEST(DragRules, EachEndIsARefAloneOrBothCoordinates) {
  auto by_ref = drag_point_form({"e3", std::nullopt, std::nullopt});
  EXPECT_EQ(std::get<std::string>(*by_ref), "e3");
  auto by_point = drag_point_form({std::nullopt, 100.0, -4.0});
  EXPECT_EQ(std::get<ActionPoint>(*by_point), (ActionPoint{100, -4}));
  // Refused are a ref with any coordinate, a lone coordinate, and an empty end.
  const DragPoint refused[] = {
      {"e3", 5.0, std::nullopt}, {"e3", std::nullopt, 5.0}, {"e3", 1.0, 2.0},
      {std::nullopt, 1.0, std::nullopt}, {std::nullopt, std::nullopt, 2.0},
      {std::nullopt, std::nullopt, std::nullopt}};
  for (const DragPoint& p : refused) {
    auto form = drag_point_form(p);
    ASSERT_FALSE(form.ok());
    EXPECT_EQ(form.error().message(), "drag endpoints need either ref or both x and y");
  }
}

TEST(ProbeAttribute, ConsecutiveNamesNeverRepeat) {
  // The counter's start is not checked, only that the next call adds one, so calls made elsewhere
  // in the process do not affect this test.
  const std::string first = next_probe_attribute();
  const std::string second = next_probe_attribute();
  ASSERT_EQ(first.rfind("data-vorn-probe-", 0), 0u);
  // Sixteen is the length of the "data-vorn-probe-" prefix, so the rest is the number.
  const auto n = std::stoull(first.substr(16));
  EXPECT_EQ(second, "data-vorn-probe-" + std::to_string(n + 1));
}

TEST(HitTestScript, FillsInTheMarkerBoxesAndPoints) {
  const Rect rects[] = {{0, 0, 10, 4}};
  const ActionPoint points[] = {{5, 2}, {2.5, 1}};
  // The script finds the element whose probe attribute equals "1" and then removes that attribute.
  // The boxes and points are embedded as JSON arrays of doubles, and no '@' remains in the output.
  const std::string script = hit_test_script("data-vorn-probe-7", rects, points);
  EXPECT_NE(script.find(R"(document.querySelector("[data-vorn-probe-7=\"1\"]"))"),
            std::string::npos);
  EXPECT_NE(script.find(R"(removeAttribute("data-vorn-probe-7"))"), std::string::npos);
  EXPECT_NE(script.find("[[0.0,0.0,10.0,4.0]]"), std::string::npos);
  EXPECT_NE(script.find("[[5.0,2.0],[2.5,1.0]]"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
  // One expression: an arrow function called at once.
  EXPECT_EQ(script.rfind("(() => {", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 4), "})()");
}

TEST(HitTestScript, NonFiniteNumbersAreWrittenAsNull) {
  // JSON has no literal for infinity or NaN, so both are written as null.
  const Rect rects[] = {{0, 0, std::numeric_limits<double>::infinity(), 4}};
  const ActionPoint points[] = {{std::numeric_limits<double>::quiet_NaN(), 2}};
  const std::string script = hit_test_script("data-vorn-probe-1", rects, points);
  EXPECT_NE(script.find("[[0.0,0.0,null,4.0]]"), std::string::npos);
  EXPECT_NE(script.find("[[null,2.0]]"), std::string::npos);
}

Json json(std::string_view text) { return *parse_json(text); }

TEST(HistoryStep, PlansAJumpATabSwitchOrNothing) {
  // Two entries with ids 11 and 12, and the current one is the second.
  const std::string_view two_pages =
      R"({"currentIndex":1,"entries":[{"id":11,"url":"http://127.0.0.1/a"},{"id":12,"url":"http://127.0.0.1/b"}]})";
  const std::string_view popup =
      R"({"currentIndex":1,"entries":[{"id":21,"url":"about:blank"},{"id":22,"url":"http://127.0.0.1/p"}]})";
  struct Case {
    std::string_view name;
    std::string_view history;
    std::size_t current_tab;
    std::size_t tab_count;
    int delta;
    HistoryMove move;
  };
  // Stepping past either end of a tab's history switches to the neighbouring tab if there is one,
  // otherwise it stays put. Going back onto about:blank switches to the previous tab only when one
  // exists (current_tab > 0). Malformed entries plan no jump: non-list entries act as empty, and
  // in tab 1 a back step therefore moves to tab 0. At INT64_MAX, +1 still gives StayPut.
  const Case cases[] = {
      {"back within the tab", two_pages, 0, 1, -1, HistoryJump{11}},
      {"forward past the newest entry of the last tab", two_pages, 0, 1, +1, StayPut{}},
      {"forward past the newest entry to the next tab", two_pages, 0, 2, +1, TabSwitch{1}},
      {"back to about:blank switches to the opener", popup, 1, 2, -1, TabSwitch{0}},
      {"back to about:blank without a neighbour still jumps", popup, 0, 2, -1, HistoryJump{21}},
      {"back on the first entry of the first tab", R"({"currentIndex":0,"entries":[{"id":1,"url":"x"}]})", 0, 1, -1, StayPut{}},
      {"back on the first entry of a later tab", R"({"currentIndex":0,"entries":[{"id":1,"url":"x"}]})", 2, 3, -1, TabSwitch{1}},
      {"an entry without an integer id", R"({"currentIndex":1,"entries":[{"id":"1"},{"id":2}]})", 0, 1, -1, StayPut{}},
      {"entries that are not a list", R"({"currentIndex":1,"entries":{}})", 1, 2, -1, TabSwitch{0}},
      {"an index beyond the entries", R"({"currentIndex":9,"entries":[{"id":1}]})", 0, 1, -1, StayPut{}},
      {"a huge index does not overflow", R"({"currentIndex":9223372036854775807,"entries":[]})", 0, 1, +1, StayPut{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto move = plan_history_step(json(c.history), c.current_tab, c.tab_count, c.delta);
    ASSERT_TRUE(move.ok());
    // Compares the variant kind first, then the payload of a jump or a switch; StayPut has none.
    ASSERT_EQ(move->index(), c.move.index());
    if (auto* jump = std::get_if<HistoryJump>(&*move)) {
      EXPECT_EQ(jump->entry_id, std::get<HistoryJump>(c.move).entry_id);
    }
    if (auto* tab = std::get_if<TabSwitch>(&*move)) {
      EXPECT_EQ(tab->index, std::get<TabSwitch>(c.move).index);
    }
  }
}

TEST(HistoryStep, NeedsAnIntegerCurrentIndex) {
  // A missing, fractional or text index, or a null history, is the only refusal. The malformed
  // entries above still yield a plan.
  for (std::string_view history : {R"({"entries":[]})", R"({"currentIndex":1.5,"entries":[]})",
                                   R"({"currentIndex":"1"})", "null"}) {
    SCOPED_TRACE(history);
    auto move = plan_history_step(json(history), 0, 2, -1);
    ASSERT_FALSE(move.ok());
    EXPECT_EQ(move.error().message(), "Chrome did not report the history index");
  }
}

}  // namespace
}  // namespace vorn
