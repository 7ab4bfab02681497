// Times our share of an inspection on a large page: reading the
// "Accessibility.getFullAXTree" reply, filtering, formatting and answering a
// difference. The browser itself needs about 0.8 s for such a tree.
//
// Usage: inspect_bench [elements] (default 5000). Figures are medians of
// the thread's CPU time.

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "agent/inspect.h"
#include "support/json.h"

namespace {

using vorn::Json;

Json role_value(const char* type, const std::string& value) { return {{"type", type}, {"value", value}}; }

Json tree_node(int& next_id, const std::string& role, const std::string& name, int backend_id,
               bool ignored = false) {
  Json node;
  node["nodeId"] = std::to_string(next_id++);
  node["ignored"] = ignored;
  node["role"] = role_value("role", role);
  node["chromeRole"] = {{"type", "internalRole"}, {"value", 100 + backend_id % 50}};
  Json sources = Json::array();
  sources.push_back({{"type", "attribute"}, {"attribute", "aria-label"}});
  sources.push_back({{"type", "contents"}, {"value", role_value("computedString", name)}});
  node["name"] = {{"type", "computedString"}, {"value", name}, {"sources", sources}};
  Json properties = Json::array();
  properties.push_back({{"name", "focusable"}, {"value", {{"type", "booleanOrUndefined"}, {"value", true}}}});
  node["properties"] = properties;
  node["parentId"] = std::to_string(next_id / 3);
  node["childIds"] = Json::array({std::to_string(next_id)});
  node["backendDOMNodeId"] = backend_id;
  node["frameId"] = "4A1B5D0C2E7F4E0B9C3D8A6F1E2B7C90";
  return node;
}

// A page of `elements` elements: a mix of links, buttons, fields, headings
// and paragraphs, each with its text and layout nodes, about 2.4 nodes each.
// `variant` changes a few names near the top, as a small page update would.
Json generate_reply(int elements, int variant) {
  static const char* kRoles[] = {"link", "button", "textbox", "checkbox", "heading", "paragraph",
                                 "link", "generic"};
  int next_id = 1;
  std::vector<Json> nodes;
  nodes.push_back(tree_node(next_id, "RootWebArea", "Generated catalogue page", 1));
  for (int i = 0; i < elements; ++i) {
    const std::string role = kRoles[i % std::size(kRoles)];
    std::string name = "Item " + std::to_string(i) + " of the   generated\ncatalogue";
    if (variant != 0 && i % 17 == 3 && i < 120) name += " (updated)";
    const int backend = 10 + i * 3;
    if (role == "generic") {
      nodes.push_back(tree_node(next_id, "generic", "", backend, true));
      continue;
    }
    nodes.push_back(tree_node(next_id, role == "paragraph" ? "paragraph" : role, name, backend));
    nodes.push_back(tree_node(next_id, "StaticText", name, backend + 1));
    nodes.push_back(tree_node(next_id, "InlineTextBox", "", backend + 2, i % 2 == 0));
  }
  Json reply;
  reply["nodes"] = std::move(nodes);
  return reply;
}

// CPU time of this thread: the machine may be shared, and waiting for a
// core is not our work.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = thread_cpu_ms();
    work();
    times.push_back(thread_cpu_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int elements = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string text = vorn::to_json_line(generate_reply(elements, 0));
  const Json base = generate_reply(elements, 0);
  const Json changed = generate_reply(elements, 1);
  std::printf("page: %d elements, %zu AX nodes, %.2f MB of JSON\n", elements, base["nodes"].size(),
              text.size() / 1e6);

  double parse = median_ms(runs, [&] { (void)vorn::parse_json_lenient(text); });
  std::printf("parse reply (CDP connection's share)      %8.2f ms\n", parse);

  auto time_inspect = [&](const char* label, vorn::InspectOptions options) {
    vorn::RefTable table;
    double ms = median_ms(runs, [&] { (void)vorn::inspect_page(table, base, options); });
    std::printf("%-42s %8.2f ms\n", label, ms);
  };
  time_inspect("inspect, defaults (limit 60, text)", {});
  vorn::InspectOptions wide;
  wide.limit = 150;
  wide.format = vorn::Format::kJson;
  time_inspect("inspect, limit 150, json", wide);
  vorn::InspectOptions interactive;
  interactive.limit = 150;
  interactive.interactive = true;
  time_inspect("inspect, limit 150, interactive", interactive);
  vorn::InspectOptions miss;
  miss.query = "NO SUCH ELEMENT";
  time_inspect("inspect, query matching nothing (full scan)", miss);
  vorn::InspectOptions rare;
  rare.query = "ITEM 49";
  rare.limit = 150;
  time_inspect("inspect, query \"ITEM 49\", limit 150", rare);

  // Difference: the page changed a few names since the last inspection.
  vorn::InspectOptions since;
  since.limit = 150;
  since.since = "auto";
  std::string diff_text;
  double diff = median_ms(runs, [&] {
    vorn::RefTable table;
    (void)vorn::inspect_page(table, base, since);
    Json result = vorn::inspect_page(table, changed, since);
    diff_text = result.value("text", "");
  });
  std::printf("two inspections + diff (limit 150)        %8.2f ms  (%zu bytes of diff text)\n", diff,
              diff_text.size());

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory                      %8.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
