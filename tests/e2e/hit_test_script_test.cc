// The hit-test script run in real headless Chromium on one page of
// absolutely placed elements: the page marks each case's target, runs the
// script as the resolution would, and writes what it returned, and whether
// the marker is still there, into the page, which Chromium then dumps.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_ops/geometry.h"
#include "agent_ops/hit_test_script.h"
#include "e2e/support/vorn_process.h"
#include "support/json.h"

namespace vorn::test {
namespace {

// Each case is looked up in its host's shadow root when it names a host, else in the document; a
// script that throws records "threw: " and the error instead of a point. (0, eval) is an indirect
// eval, so each script runs in global scope rather than in the loop's.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><style>
  body { margin: 0; font: 12px sans-serif; }
  .at { position: absolute; box-sizing: border-box; margin: 0; padding: 0; }
</style></head><body>
<button id="a" class="at" style="left:10px;top:10px;width:100px;height:40px">plain</button>

<button id="b" class="at" style="left:10px;top:100px;width:100px;height:40px">centre covered</button>
<div class="at" style="left:50px;top:115px;width:300px;height:60px;background:#eee"></div>

<button id="c" class="at" style="left:10px;top:200px;width:100px;height:40px">covered</button>
<div class="at" style="left:0;top:190px;width:400px;height:80px;background:#ddd"></div>

<button id="d" class="at" disabled style="left:10px;top:300px;width:100px;height:40px">disabled</button>

<div aria-disabled="true"><button id="e" class="at" style="left:10px;top:380px;width:100px;height:40px">aria</button></div>

<button id="f" class="at" style="left:10px;top:460px;width:100px;height:40px">badge</button>
<span class="at" style="left:55px;top:475px;width:10px;height:10px;background:red"></span>

<button id="g" class="at" style="left:10px;top:540px;width:100px;height:40px"><span style="display:block;width:100%;height:100%">inner</span></button>

<label class="at" style="left:500px;top:10px;width:200px;height:30px;display:block">
  <input id="h" type="checkbox" class="at" style="left:0;top:0;width:30px;height:30px">
  <span class="at" style="left:0;top:0;width:200px;height:30px;background:#cfc">custom box</span>
</label>

<button id="i" class="at" style="left:500px;top:100px;width:100px;height:40px">under a host</button>
<div id="ihost" class="at" style="left:490px;top:90px;width:300px;height:80px"></div>

<button id="k" class="at" style="left:500px;top:2000px;width:100px;height:40px">far below</button>

<div id="l" class="at" style="left:500px;top:300px;width:200px;height:100px;background:#ccf">two boxes</div>
<div class="at" style="left:480px;top:280px;width:120px;height:140px;background:#fcc"></div>

<div id="nhost" class="at" style="left:900px;top:10px;width:100px;height:40px"></div>

<pre id="out"></pre>
<script>
  document.getElementById('ihost').attachShadow({mode: 'open'}).innerHTML =
      '<div style="width:300px;height:80px;background:#ffc">host</div>';
  document.getElementById('nhost').attachShadow({mode: 'open'}).innerHTML =
      '<button style="width:100px;height:40px">shadow</button>';
  const results = {};
  for (const c of CASES) {
    const root = c.host ? document.querySelector(c.host).shadowRoot : document;
    if (c.mark) root.querySelector(c.mark).setAttribute(c.attr, '1');
    let point;
    try { point = (0, eval)(c.script); } catch (e) { point = 'threw: ' + e; }
    results[c.name] = {left: root.querySelector('[' + c.attr + ']') !== null, point};
  }
  document.getElementById('out').textContent = JSON.stringify(results);
</script>
</body></html>
)HTML";

// rects repeat the target's boxes as the style places them, for example #a at left 10, top 10, 100
// by 40.
struct Case {
  std::string name;
  std::string mark;  // selector of the target; empty: nothing is marked
  std::vector<Rect> rects;
  std::string host = {};  // the target lies in this host's shadow root
};

// Builds one CASES entry; the attribute named here is both what the page sets on the target and
// what the script looks for, and the points come from the same rects the script is given.
Json case_json(const Case& c) {
  const std::string attribute = next_probe_attribute();
  const std::vector<ActionPoint> points = probe_points(c.rects);
  Json j = {{"attr", attribute},
            {"name", c.name},
            {"script", hit_test_script(attribute, c.rects, points)}};
  // Left out when empty, so the page's checks on c.mark and c.host see undefined: nothing is
  // marked and the document is the root.
  if (!c.mark.empty()) j["mark"] = c.mark;
  if (!c.host.empty()) j["host"] = c.host;
  return j;
}

// --dump-dom prints the pre's text HTML-escaped; "&amp;" is undone last, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string unescape_html(std::string text) {
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // Searching on from at + 1 skips the single character just written, so it is not read as the
    // start of another entity.
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), plain);
    }
  }
  return text;
}

// Loads the page in headless Chromium and returns what it wrote.
Json run_page(const std::vector<Case>& cases) {
  TempDir dir;
  Json list = Json::array();
  for (const Case& c : cases) list.push_back(case_json(c));
  std::string page(kPage);
  // 8 is the length of "<script>", so CASES is declared as the script's first statement, before
  // the loop reads it.
  page.replace(page.find("<script>") + 8, 0, "\nconst CASES = " + to_json_line(list) + ";\n");
  std::ofstream(dir.file("page.html")) << page;

  // timeout bounds Chromium to 60 s; the profile lives in the temporary directory, and --dump-dom
  // writes the DOM, after the page script has run, to standard output, which popen reads.
  const std::string command = "timeout 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu"
                              " --user-data-dir=" + dir.file("profile") +
                              " --window-size=1280,800 --dump-dom file://" + dir.file("page.html") +
                              " 2>/dev/null";
  std::string dom;
  // If popen fails, dom stays empty and the search below returns null.
  if (FILE* out = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) dom.append(buf, n);
    pclose(out);
  }
  const auto begin = dom.find("<pre id=\"out\">");
  const auto end = dom.find("</pre>", begin);
  if (begin == std::string::npos || end == std::string::npos) return nullptr;
  // 14 is the length of '<pre id="out">'.
  auto parsed = parse_json(unescape_html(dom.substr(begin + 14, end - begin - 14)));
  // An unparsable dump also gives null, which fails the is_object check with its message.
  return parsed.ok() ? *parsed : Json(nullptr);
}

TEST(HitTestScript, AcceptsOnlyPointsThatReachTheElement) {
  const std::vector<Case> cases = {
      {"plain", "#a", {{10, 10, 100, 40}}},
      {"centre covered", "#b", {{10, 100, 100, 40}}},
      {"covered", "#c", {{10, 200, 100, 40}}},
      {"disabled", "#d", {{10, 300, 100, 40}}},
      {"aria-disabled ancestor", "#e", {{10, 380, 100, 40}}},
      {"badge inside the box", "#f", {{10, 460, 100, 40}}},
      {"span inside the button", "#g", {{10, 540, 100, 40}}},
      {"label over its check box", "#h", {{500, 10, 30, 30}}},
      {"open shadow host on top", "#i", {{500, 100, 100, 40}}},
      {"off screen", "#k", {{500, 2000, 100, 40}}},
      {"second box free", "#l", {{500, 300, 100, 100}, {600, 300, 100, 100}}},
      {"nothing marked", "", {{10, 10, 100, 40}}},
      {"inside a shadow root", "button", {{900, 10, 100, 40}}, "#nhost"},
  };
  const Json results = run_page(cases);
  ASSERT_TRUE(results.is_object()) << "the page wrote no results";

  // Worked example: #b spans x 10 to 110 and y 100 to 140; its centre (60, 120) lies under the div
  // starting at (50, 115), and the top-left quarter point (35, 110) is outside that div. For
  // "second box free" the first box lies wholly under the div spanning 480 to 600 by 280 to 420,
  // so the second box's centre (650, 350) is chosen.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"plain", "[60,30]"},
      {"centre covered", "[35,110]"},  // the top-left quarter point
      {"covered", "null"},
      {"disabled", "null"},
      {"aria-disabled ancestor", "null"},
      {"badge inside the box", "[60,480]"},
      {"span inside the button", "[60,560]"},
      {"label over its check box", "[515,25]"},
      {"open shadow host on top", "[550,120]"},
      {"off screen", "null"},
      {"second box free", "[650,350]"},
      {"nothing marked", "null"},
      {"inside a shadow root", "null"},
  };
  for (const auto& [name, point] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(results.contains(name));
    // Both sides are parsed JSON, so a point matches by value, and null stands for no point found.
    EXPECT_EQ(results[std::string(name)]["point"], *parse_json(point));
  }
  // The script removes the marker itself, except where it cannot find it
  // (the resolution then removes it with "DOM.removeAttribute").
  for (const auto& [name, result] : results.items()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result["left"], name == "inside a shadow root");
  }
}

}  // namespace
}  // namespace vorn::test
