#pragma once

// The script that decides, inside the page, which probe point really reaches
// an element, and the attribute that marks the element for it.

#include <span>
#include <string>
#include <string_view>

#include "agent/request_records.h"
#include "agent_ops/geometry.h"

namespace vorn {

// A fresh marker attribute name for one resolution, unique in the process:
// "data-vorn-probe-" and a counter's value before its increment.
std::string next_probe_attribute();

// One expression that finds the element carrying `attribute`="1", removes
// the attribute at once, and yields the first of `points` whose topmost
// element is enabled and reaches the element (or lies within one of `rects`
// with 2 pixels' slack, or is the document element, or hosts an open shadow
// root, or is related to it by containment or a label) as [x, y]; else null.
std::string hit_test_script(std::string_view attribute, std::span<const Rect> rects,
                            std::span<const ActionPoint> points);

}  // namespace vorn
