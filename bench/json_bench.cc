// Reader throughput on a generated accessibility-tree reply of about 5 MB,
// next to nlohmann::json::parse on the same text in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/json.h"

namespace {

using vorn::Json;

// Shaped like "Accessibility.getFullAXTree": a large array of small objects
// with short strings, a few numbers and nested property lists.
std::string make_ax_tree_reply(size_t target_bytes) {
  // A fixed seed makes every run generate the same text, so figures from different runs are
  // measured on identical input.
  std::mt19937 rng(42);
  const char* roles[] = {"generic", "StaticText", "link", "button", "heading", "paragraph",
                         "listitem", "InlineTextBox", "image", "textbox"};
  // Besides plain words, these include non-ASCII UTF-8 bytes and backslashes with quotes, so the
  // readers also take their escape and multi-byte string paths.
  const char* words[] = {"Home", "About us", "Sign in", "Search", "Read more", "Contact",
                         "caf\xC3\xA9", "Price: 12.50", "Next \xE2\x86\x92", "\\\"quoted\\\""};
  Json nodes = Json::array();
  std::string approx;
  size_t bytes = 0;
  // The loop stops once the running estimate reaches target_bytes, so the text ends slightly above
  // it: the last node and the reply wrapper come on top.
  for (int id = 1; bytes < target_bytes; ++id) {
    // Child and parent ids follow heap numbering: node 3 lists children 6 and 7 and parent 1. Node
    // 1 gets parent "0".
    Json node = {
        {"nodeId", std::to_string(id)},
        {"ignored", rng() % 5 == 0},
        {"role", {{"type", "role"}, {"value", roles[rng() % 10]}}},
        {"name",
         {{"type", "computedString"},
          {"value", words[rng() % 10]},
          {"sources", Json::array({{{"type", "contents"}, {"value", {{"type", "computedString"}, {"value", words[rng() % 10]}}}}})}}},
        {"properties",
         Json::array({{{"name", "focusable"}, {"value", {{"type", "booleanOrUndefined"}, {"value", rng() % 2 == 0}}}},
                      {{"name", "level"}, {"value", {{"type", "integer"}, {"value", rng() % 6}}}}})},
        {"childIds", Json::array({std::to_string(id * 2), std::to_string(id * 2 + 1)})},
        {"parentId", std::to_string(id / 2)},
        {"backendDOMNodeId", id + 1000},
        {"frameId", "9A1F3C0B2E4D5F60718293A4B5C6D7E8"},
        {"bounds", Json::array({(rng() % 12800) / 10.0, (rng() % 8000) / 10.0, 120.5, 18})},
    };
    // The estimate is the size of each node dumped alone plus one byte for the separating comma.
    // The extra dump only slows generation, not any timed part.
    bytes += nodes.emplace_back(std::move(node)).dump().size() + 1;
  }
  // The wrapper gives the text the outer shape of a DevTools reply: an id, the result and a
  // session id.
  Json reply = {{"id", 57}, {"result", {{"nodes", std::move(nodes)}}}, {"sessionId", "1C5E0D2B8A7F6E5D4C3B2A1908F7E6D5"}};
  return reply.dump();
}

// Times `f` alone; what it returns is destroyed outside the timed part,
// since freeing the tree costs the same whichever reader built it.
template <class F>
double median_seconds(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The result lives until the end of the loop body, after the time has been taken, so its
    // destruction is not counted.
    [[maybe_unused]] auto result = f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // This is the middle of the sorted times and needs runs of at least 1. With kRuns = 9 it is
  // index 4.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string text = make_ax_tree_reply(5'000'000);
  const double mb = text.size() / 1e6;
  constexpr int kRuns = 9;

  // Both readers must yield equal trees before any timing, so the speed figures compare readers
  // that agree.
  auto ours = vorn::parse_json_lenient(text);
  if (!ours.ok() || *ours != Json::parse(text)) {
    std::fprintf(stderr, "readers disagree on the generated text\n");
    return 1;
  }
  const double t_strict = median_seconds(kRuns, [&] { return vorn::parse_json(text); });
  const double t_lenient = median_seconds(kRuns, [&] { return vorn::parse_json_lenient(text); });
  const double t_nlohmann = median_seconds(kRuns, [&] { return Json::parse(text); });
  // The same including freeing the tree, which neither reader can avoid.
  const double t_strict_free = median_seconds(kRuns, [&] { return vorn::parse_json(text)->size(); });
  const double t_nlohmann_free = median_seconds(kRuns, [&] { return Json::parse(text).size(); });
  const double t_write = median_seconds(kRuns, [&] { return vorn::to_json_line(*ours); });
  const double t_dump = median_seconds(kRuns, [&] { return ours->dump(); });

  std::printf("input: %.2f MB accessibility-tree-like reply, median of %d runs\n", mb, kRuns);
  std::printf("parse_json           %8.1f MB/s  (%6.1f ms)\n", mb / t_strict, t_strict * 1e3);
  std::printf("parse_json_lenient   %8.1f MB/s  (%6.1f ms)\n", mb / t_lenient, t_lenient * 1e3);
  std::printf("nlohmann::json::parse%8.1f MB/s  (%6.1f ms)\n", mb / t_nlohmann, t_nlohmann * 1e3);
  // Values above 1 mean parse_json took less time than nlohmann on the same text.
  std::printf("reader speed-up      %8.2fx\n", t_nlohmann / t_strict);
  std::printf("with freeing the tree: parse_json %.1f MB/s, nlohmann %.1f MB/s (%.2fx)\n",
              mb / t_strict_free, mb / t_nlohmann_free, t_nlohmann_free / t_strict_free);
  std::printf("to_json_line         %8.1f MB/s  (%6.1f ms)\n", mb / t_write, t_write * 1e3);
  std::printf("nlohmann dump        %8.1f MB/s  (%6.1f ms)\n", mb / t_dump, t_dump * 1e3);
  return 0;
}
