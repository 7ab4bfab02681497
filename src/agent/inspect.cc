/*
 * Reduces an accessibility-tree reply to a listing and keeps it as a snapshot. new_ax_filter first
 * passes over every node to gather the names of non-text nodes; collect_ax_node then filters nodes
 * one by one in document order. inspect_page mints references for the listed nodes, prunes and
 * stores the snapshot in the RefTable, and answers with the listing or a difference against an
 * earlier snapshot. fetch_ax_tree_with fetches the reply and throws it away when the page
 * generation moved while it was awaited.
 */
#include "agent/inspect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/unicode_text.h"

namespace vorn {
namespace {

bool is_text_role(const AxNode& node) { return node.role == "StaticText"; }

Json items_json(const std::vector<AxNode>& nodes) {
  Json items = Json::array();
  for (const AxNode& node : nodes) items.push_back(ax_node_json(node));
  return items;
}

// Lines are joined by newlines with none at the end; an empty list gives an empty text.
std::string listing_text(const std::vector<AxNode>& nodes) {
  std::string text;
  for (const AxNode& node : nodes) {
    if (!text.empty()) text += '\n';
    text += format_ax_line(node);
  }
  return text;
}

void add_listing(Json& result, const std::vector<AxNode>& nodes, Format format) {
  if (format == Format::kJson)
    result["items"] = items_json(nodes);
  else
    result["text"] = listing_text(nodes);
}

}  // namespace

AxFilter new_ax_filter(const Json& nodes, std::string lowercased_query, bool interactive) {
  AxFilter filter;
  filter.query = std::move(lowercased_query);
  filter.interactive = interactive;
  // Anything but an array leaves control_names empty, so no text is dropped as a repeat.
  if (!nodes.is_array()) return filter;
  for (const Json& node : nodes) {
    const AxRole* role = ax_node_role(node);
    // Texts are left out so they cannot hide one another; headings and the page root count, so a
    // text repeating the title is hidden.
    if (role == nullptr || role->role == "StaticText") continue;
    if (std::optional<std::string> name = read_ax_name(node, *role))
      filter.control_names.insert(std::move(*name));
  }
  return filter;
}

std::optional<CollectedAxNode> collect_ax_node(AxFilter& filter, const Json& node) {
  const AxRole* role = ax_node_role(node);
  if (role == nullptr) return std::nullopt;
  // Interactive mode keeps the page root and the operable roles only.
  if (filter.interactive && (role->role == "heading" || role->role == "StaticText"))
    return std::nullopt;
  std::optional<AxNode> read = read_ax_node(node, *role);
  if (!read) return std::nullopt;
  // A text is dropped when a non-text node has the same name or the same text was already listed;
  // two "Next" texts beside a "Next" button both vanish.
  if (is_text_role(*read)) {
    if (filter.control_names.contains(read->name)) return std::nullopt;
    if (!filter.seen_texts.insert(read->name).second) return std::nullopt;
  }
  if (!filter.query.empty() && !ax_text_matches(read->name, *role, filter.query))
    return std::nullopt;
  CollectedAxNode collected{std::move(*read), std::nullopt};
  // Only operable roles carry an id, so only they can receive a reference below.
  if (role->operable) collected.backend_node_id = backend_node_id(node);
  return collected;
}

std::uint64_t inspect_limit(const std::optional<std::uint64_t>& limit) {
  if (!limit) return kDefaultInspectLimit;
  // 0 becomes 1 and 500 becomes 150.
  return std::clamp<std::uint64_t>(*limit, 1, kMaxInspectLimit);
}

Json inspect_page(RefTable& table, const Json& reply, const InspectOptions& options) {
  InspectSnapshot current;
  current.query = to_lower_full(options.query);
  current.limit = inspect_limit(options.limit);
  current.interactive = options.interactive;
  // "auto" names the newest comparable snapshot from before this inspection.
  const std::optional<std::string> baseline_id =
      resolve_since(table.snapshots, options.since, current);

  // A reply without a "nodes" array lists nothing; the static lets `nodes` point somewhere without
  // copying.
  static const Json kNoNodes = Json::array();
  const Json* nodes = &kNoNodes;
  if (reply.is_object()) {
    auto it = reply.find("nodes");
    if (it != reply.end() && it->is_array()) nodes = &*it;
  }

  AxFilter filter = new_ax_filter(*nodes, current.query, current.interactive);
  for (const Json& node : *nodes) {
    std::optional<CollectedAxNode> collected = collect_ax_node(filter, node);
    if (!collected) continue;
    // Checked only once another node has passed the filter, so exactly `limit` matches leave
    // truncated unset; the 61st match with the default limit sets it.
    if (current.nodes.size() == current.limit) {
      current.truncated = true;
      break;
    }
    // Minted here, in document order, so only listed nodes get references.
    if (collected->backend_node_id)
      collected->node.ref = ref_for_backend_node(table, *collected->backend_node_id);
    current.nodes.push_back(std::move(collected->node));
  }

  prune_if_full(table, current.nodes);
  // Read before `current` is moved into the store.
  const bool truncated = current.truncated;
  std::string id = store_snapshot(table.snapshots, table.counter, std::move(current));
  // The newest stored snapshot now lists exactly what this inspection found.
  const InspectSnapshot& stored = *table.snapshots.newest();

  Json result = Json::object();
  result["snapshot"] = std::move(id);
  if (truncated) result["truncated"] = true;
  if (baseline_id) {
    // add_difference returning false means no difference could be formed against the baseline;
    // then "reset" is set and the full listing follows.
    if (add_difference(result, table.snapshots, *baseline_id, stored, options.format))
      return result;
    result["reset"] = true;
  }
  add_listing(result, stored.nodes, options.format);
  return result;
}

awaitable<Result<Json>> fetch_ax_tree_with(RefTable& table, const std::uint64_t& page_generation,
                                           InspectOptions options, CdpCaller call) {
  // Copied before suspending, because page_generation refers to session state that can change
  // while the reply is awaited.
  const std::uint64_t generation = page_generation;
  Json params = {{"depth", 24}};
  Result<Json> reply = co_await call("Accessibility.getFullAXTree", std::move(params));
  // The call's error is passed through unchanged, and nothing is stored.
  if (!reply) co_return std::move(reply).error();
  if (page_generation != generation)
    co_return Error("page changed during inspection; inspect again");
  co_return inspect_page(table, *reply, options);
}

}  // namespace vorn
