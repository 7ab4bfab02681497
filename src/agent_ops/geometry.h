#pragma once

// Pure geometry behind pointer input: boxes read from the browser's content
// quads, the points a hit test tries, the viewport test and the drag path.
// Everything is in CSS pixels of the viewport, as 64-bit floats, unrounded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "agent/request_records.h"
#include "main/session_state.h"
#include "support/json.h"

namespace vorn {

// Where pointer input is sent.
struct ActionPoint {
  double x = 0;
  double y = 0;

  bool operator==(const ActionPoint&) const = default;
};

// The bounding box of one entry of a "quads" list: a list of exactly eight
// numbers (four corners, x then y). Anything else yields nothing. NaN
// operands are ignored by the minimum and maximum.
std::optional<Rect> quad_to_rect(const Json& quad);

// Five points per rectangle, rectangle by rectangle: the centre, then the
// quarter points top-left, top-right, bottom-left, bottom-right.
std::vector<ActionPoint> probe_points(std::span<const Rect> rects);

// The smallest rectangle holding all of `rects` (NaN operands ignored);
// nothing when `rects` is empty.
std::optional<Rect> bounding_rect(std::span<const Rect> rects);

// 0 <= x < width and 0 <= y < height; the right and bottom edges and NaN
// coordinates are outside.
bool inside_viewport(ActionPoint p, Viewport viewport);

// The point of move `i` (1..=steps) on the straight path; move `steps` lands
// on `to` exactly.
ActionPoint drag_step_point(ActionPoint from, ActionPoint to, std::uint32_t i,
                            std::uint32_t steps);

}  // namespace vorn
