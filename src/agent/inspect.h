#pragma once

// Inspection: the browser's accessibility tree reduced to the roles an agent
// reads or operates, filtered, capped and listed, with a reference for every
// operable element and the listing kept as a snapshot for later differences.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "agent/ax_node.h"
#include "agent/ref_table.h"
#include "agent/request_records.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

inline constexpr std::uint64_t kDefaultInspectLimit = 60;
inline constexpr std::uint64_t kMaxInspectLimit = 150;

// What decides whether a node is listed, for one inspection.
struct AxFilter {
  std::string query;  // lowercased; empty keeps every node
  bool interactive = false;
  // Names of every kept node of the page that is not a text: a text that
  // only repeats a control's (or the title's, or a heading's) name is noise.
  std::unordered_set<std::string> control_names;
  std::unordered_set<std::string> seen_texts;
};

// A filter over the reply's `nodes` (a JSON array, or anything else for none).
AxFilter new_ax_filter(const Json& nodes, std::string lowercased_query, bool interactive);

struct CollectedAxNode {
  AxNode node;
  std::optional<std::uint64_t> backend_node_id;  // set only for operable roles
};

// The node when the filter lets it through; records the texts it has seen.
std::optional<CollectedAxNode> collect_ax_node(AxFilter& filter, const Json& node);

// The limit an inspection lists: 60 when absent, else clamped to 1..=150.
std::uint64_t inspect_limit(const std::optional<std::uint64_t>& limit);

// Builds the snapshot of an "Accessibility.getFullAXTree" reply, mints the
// references of the listed nodes, prunes the table, stores the snapshot and
// forms the answer: {"snapshot", "truncated"?, then the listing ("text" or
// "items"), or the difference against "since", or "reset" and the listing}.
Json inspect_page(RefTable& table, const Json& reply, const InspectOptions& options);

// Sends one CDP command on the current page under the request deadline and
// yields its "result".
using CdpCaller = std::function<awaitable<Result<Json>>(std::string method, Json params)>;

// Fetches the accessibility tree through `call` and inspects it. Fails with
// the call's error, or when `page_generation` moved while the reply was
// awaited (the document was replaced): then nothing is stored.
awaitable<Result<Json>> fetch_ax_tree_with(RefTable& table, const std::uint64_t& page_generation,
                                           InspectOptions options, CdpCaller call);

}  // namespace vorn
