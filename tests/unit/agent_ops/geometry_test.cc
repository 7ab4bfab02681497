/*
 * Tests the geometry helpers. quad_to_rect reduces a list of eight corner numbers to its bounding
 * Rect (x, y, width, height), probe_points lists test points per box, and bounding_rect joins
 * boxes. inside_viewport checks a point against a half-open viewport, and drag_step_point
 * interpolates the moves of a drag.
 */
#include "agent_ops/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/json.h"

namespace vorn {
namespace {

// Dereferences without checking, so every input text here must parse.
Json json(std::string_view text) { return *parse_json(text); }

TEST(QuadToRect, BoundingBoxOfEightNumbers) {
  struct Case {
    std::string_view quad;
    Rect rect;
  };
  // Rect holds x, y, width and height. In the second case x runs from -3 to 10.5, giving width
  // 13.5, and y runs from -2 to 7.25, giving height 9.25.
  const Case cases[] = {
      {"[0,0,10,0,10,5,0,5]", {0, 0, 10, 5}},
      // Corners in any order, negative and fractional coordinates.
      {"[10.5,-2,-3,-2,-3,7.25,10.5,7.25]", {-3, -2, 13.5, 9.25}},
      // A rotated quad's box.
      {"[5,0,10,5,5,10,0,5]", {0, 0, 10, 10}},
      // Degenerate quads still yield a rectangle.
      {"[4,4,4,4,4,4,4,4]", {4, 4, 0, 0}},
      {"[0,3,9,3,9,3,0,3]", {0, 3, 9, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quad);
    EXPECT_EQ(quad_to_rect(json(c.quad)), c.rect);
  }
}

TEST(QuadToRect, AnythingElseYieldsNothing) {
  // Refused are too few or too many numbers, non-arrays, a string of digits, and any element that
  // is a string, null or bool.
  for (std::string_view quad : {"[0,0,10,0,10,5]", "[0,0,10,0,10,5,0,5,1]", "[]", "null", "{}",
                                "[0,0,10,0,10,5,0,\"5\"]", "[0,0,10,0,10,5,0,null]",
                                "[0,0,10,0,10,5,0,true]", "\"0,0,10,0,10,5,0,5\""}) {
    SCOPED_TRACE(quad);
    EXPECT_EQ(quad_to_rect(json(quad)), std::nullopt);
  }
}

TEST(QuadToRect, NanCornersAreIgnored) {
  Json quad = json("[0,0,10,0,10,5,0,5]");
  // Index 2 is the second corner's x. Another corner still supplies x=10, so the box is unchanged
  // and the NaN neither widens nor poisons it.
  quad[2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(quad_to_rect(quad), (Rect{0, 0, 10, 5}));
}

TEST(ProbePoints, CentreThenQuarterPointsBoxByBox) {
  const Rect rects[] = {{0, 0, 100, 40}, {10, 50, 20, 8}};
  // For each box the centre comes first, then the points at 1/4 and 3/4 of the width and height,
  // top row first. For {10,50,20,8}: centre 20,54, then x 15 or 25 and y 52 or 56.
  const std::vector<ActionPoint> expected = {
      {50, 20}, {25, 10}, {75, 10}, {25, 30}, {75, 30},
      {20, 54}, {15, 52}, {25, 52}, {15, 56}, {25, 56},
  };
  EXPECT_EQ(probe_points(rects), expected);
  EXPECT_TRUE(probe_points({}).empty());
}

TEST(BoundingRect, HoldsEveryRectangle) {
  const Rect two[] = {{0, 0, 10, 10}, {20, 20, 10, 10}};
  EXPECT_EQ(bounding_rect(two), (Rect{0, 0, 30, 30}));
  const Rect inner[] = {{5, 5, 50, 50}, {10, 10, 1, 1}, {-5, 20, 2, 2}};
  // x runs from -5 to 55 (5+50), giving width 60; y runs from 5 to 55, giving height 50.
  EXPECT_EQ(bounding_rect(inner), (Rect{-5, 5, 60, 50}));
  EXPECT_EQ(bounding_rect({}), std::nullopt);
}

TEST(InsideViewport, RightAndBottomEdgesAndNanAreOutside) {
  const Viewport viewport{1280, 800};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ActionPoint p;
    bool inside;
  };
  // Zero is inside and width or height is outside. NaN and infinity fail every comparison and so
  // count as outside.
  const Case cases[] = {
      {{0, 0}, true},          {{1279.99, 799.99}, true}, {{1280, 10}, false},
      {{10, 800}, false},      {{-0.5, 10}, false},       {{10, -0.001}, false},
      {{nan, 10}, false},      {{10, nan}, false},
      {{std::numeric_limits<double>::infinity(), 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(inside_viewport(c.p, viewport), c.inside);
  }
  // An emulated 400 x 300 viewport is what counts, not the session's.
  EXPECT_FALSE(inside_viewport({500, 10}, Viewport{400, 300}));
  // A zero-size viewport contains no point, not even the origin.
  EXPECT_FALSE(inside_viewport({0, 0}, Viewport{0, 0}));
}

TEST(DragStepPoint, InterpolatesAndEndsOnTheEndPoint) {
  const ActionPoint from{100, 100}, to{200, 300};
  // Step i of n is from + (to - from) * i / n: i=1 of 4 gives 100+100/4=125 and 100+200/4=150.
  const std::vector<ActionPoint> expected = {{125, 150}, {150, 200}, {175, 250}, {200, 300}};
  for (std::uint32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drag_step_point(from, to, i, 4), expected[i - 1]);
  }
  // A single step lands straight on the end point.
  EXPECT_EQ(drag_step_point(from, to, 1, 1), to);
  // With uneven coordinates the last move is the formula's, which may miss
  // the end point by a rounding error.
  const ActionPoint odd_from{0.1, 33.3}, odd_to{977.7, 0.3};
  const ActionPoint last = drag_step_point(odd_from, odd_to, 7, 7);
  EXPECT_NEAR(last.x, odd_to.x, 1e-9);
  EXPECT_NEAR(last.y, odd_to.y, 1e-9);
}

}  // namespace
}  // namespace vorn
