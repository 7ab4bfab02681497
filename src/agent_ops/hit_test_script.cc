/*
 * Builds the page-side hit-test script and the marker attribute names it looks for.
 * hit_test_script fills the fixed template with the marker selector, the attribute name, the
 * rectangles and the points as JSON text. resolve_ref_node sets an element's attribute, named by
 * next_probe_attribute, to "1" before it evaluates that script. A process-wide atomic counter
 * keeps the names distinct.
 */
#include "agent_ops/hit_test_script.h"

#include <atomic>
#include <cstdint>

#include "support/json.h"

namespace vorn {
namespace {

// The counter is atomic so that concurrent callers still draw distinct numbers.
std::atomic<std::uint64_t> probe_counter{0};

// The script's fixed part. The four places are filled in by hit_test_script:
// @SELECTOR@, @ATTRIBUTE@, @RECTS@ and @POINTS@. An element that carries the
// marker is looked up by attribute, so one in a shadow root or another frame
// is not found and gets no point.
constexpr std::string_view kScript = R"JS((() => {
  const target = document.querySelector(@SELECTOR@);
  if (!target) return null;
  target.removeAttribute(@ATTRIBUTE@);
  const rects = @RECTS@;
  const points = @POINTS@;
  const slack = 2;
  const off = (el) => el.closest(':disabled, [aria-disabled="true"]') !== null;
  const related = (el) => {
    if (el === target || el.contains(target) || target.contains(el)) return true;
    const elLabel = el.closest('label');
    if (elLabel && elLabel.contains(target)) return true;
    const targetLabel = target.closest('label');
    if (targetLabel && targetLabel.contains(el)) return true;
    return !!el.labels && Array.from(el.labels).some((l) => l.contains(target));
  };
  for (const [x, y] of points) {
    const el = document.elementFromPoint(x, y);
    if (!el || off(el)) continue;
    const b = el.getBoundingClientRect();
    for (const [rx, ry, rw, rh] of rects) {
      const left = rx, top = ry, right = rx + rw, bottom = ry + rh;
      if (x < left || x > right || y < top || y > bottom) continue;
      if (b.left >= left - slack && b.top >= top - slack &&
          b.right <= right + slack && b.bottom <= bottom + slack) return [x, y];
      if (el === document.documentElement) return [x, y];
      if (el.shadowRoot) return [x, y];
      if (related(el)) return [x, y];
    }
  }
  return null;
})())JS";

// Only the first occurrence is replaced. Each place occurs once in kScript, and the inserted
// values hold no "@", so later searches still find the template's own places.
void replace_once(std::string& text, std::string_view place, const std::string& value) {
  text.replace(text.find(place), place.size(), value);
}

}  // namespace

std::string next_probe_attribute() {
  return "data-vorn-probe-" + std::to_string(probe_counter.fetch_add(1));
}

std::string hit_test_script(std::string_view attribute, std::span<const Rect> rects,
                            std::span<const ActionPoint> points) {
  Json rect_list = Json::array();
  // Each rectangle becomes [x, y, width, height], the order the script destructures as [rx, ry,
  // rw, rh].
  for (const Rect& r : rects) rect_list.push_back(Json::array({r.x, r.y, r.width, r.height}));
  Json point_list = Json::array();
  for (const ActionPoint& p : points) point_list.push_back(Json::array({p.x, p.y}));
  const std::string name(attribute);

  std::string script(kScript);
  // For example, attribute data-vorn-probe-3 gives the quoted selector [data-vorn-probe-3="1"],
  // which matches the value resolve_ref_node sets.
  replace_once(script, "@SELECTOR@", to_json_line(Json("[" + name + "=\"1\"]")));
  replace_once(script, "@ATTRIBUTE@", to_json_line(Json(name)));
  replace_once(script, "@RECTS@", to_json_line(rect_list));
  replace_once(script, "@POINTS@", to_json_line(point_list));
  return script;
}

}  // namespace vorn
