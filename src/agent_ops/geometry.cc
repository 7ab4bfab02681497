/*
 * Computes rectangles and points from numbers the browser sends: bounding boxes of quads and of
 * rectangle lists, hit-test probe points, the viewport test and straight-line drag interpolation.
 * Every function here is pure and shares no state.
 */
#include "agent_ops/geometry.h"

#include <array>
#include <cmath>

namespace vorn {

std::optional<Rect> quad_to_rect(const Json& quad) {
  if (!quad.is_array() || quad.size() != 8) return std::nullopt;
  std::array<double, 8> v{};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!quad[i].is_number()) return std::nullopt;
    v[i] = quad[i].get<double>();
  }
  // fmin and fmax take the other operand when one is NaN.
  double min_x = v[0], max_x = v[0], min_y = v[1], max_y = v[1];
  for (std::size_t i = 2; i < 8; i += 2) {
    min_x = std::fmin(min_x, v[i]);
    max_x = std::fmax(max_x, v[i]);
    min_y = std::fmin(min_y, v[i + 1]);
    max_y = std::fmax(max_y, v[i + 1]);
  }
  // For example, [10,20, 30,20, 30,50, 10,50] gives x 10, y 20, width 20, height 30. A rotated
  // quad yields its axis-aligned bounding box.
  return Rect{min_x, min_y, max_x - min_x, max_y - min_y};
}

std::vector<ActionPoint> probe_points(std::span<const Rect> rects) {
  static constexpr std::array<std::array<double, 2>, 5> kFractions = {
      {{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}};
  std::vector<ActionPoint> points;
  points.reserve(rects.size() * kFractions.size());
  for (const Rect& r : rects) {
    for (const auto& [fx, fy] : kFractions) {
      // For example, Rect{0, 0, 100, 40} gives (50, 20), (25, 10), (75, 10), (25, 30) and (75,
      // 30).
      points.push_back({r.x + fx * r.width, r.y + fy * r.height});
    }
  }
  return points;
}

std::optional<Rect> bounding_rect(std::span<const Rect> rects) {
  if (rects.empty()) return std::nullopt;
  double left = rects[0].x, top = rects[0].y;
  double right = rects[0].x + rects[0].width, bottom = rects[0].y + rects[0].height;
  // Edges are compared rather than sizes, so any gap between rectangles falls inside the result.
  for (const Rect& r : rects.subspan(1)) {
    left = std::fmin(left, r.x);
    top = std::fmin(top, r.y);
    right = std::fmax(right, r.x + r.width);
    bottom = std::fmax(bottom, r.y + r.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

bool inside_viewport(ActionPoint p, Viewport viewport) {
  return p.x >= 0 && p.x < static_cast<double>(viewport.width) && p.y >= 0 &&
         p.y < static_cast<double>(viewport.height);
}

ActionPoint drag_step_point(ActionPoint from, ActionPoint to, std::uint32_t i,
                            std::uint32_t steps) {
  // For example, from (0, 0) to (100, 50) with steps 4, move 1 has t = 0.25 and gives (25, 12.5).
  const double t = static_cast<double>(i) / static_cast<double>(steps);
  return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
}

}  // namespace vorn
