#pragma once

// One agent request, read from a JSON value: an object tagged by its "op"
// member, or (inside a batch or a list of stored steps) an array whose first
// element is the op and whose other elements are the fields in declaration
// order. Reading checks JSON types and presence only; which combinations and
// ranges make sense is decided when the action runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/request_records.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {
namespace action {

struct State {
  bool snapshot = false;
  InspectOptions options;
  bool operator==(const State&) const = default;
};

struct Inspect {
  InspectOptions options;
  bool operator==(const Inspect&) const = default;
};

struct Screenshot {
  std::optional<Region> region;
  std::optional<std::string> ref;
  bool labels = false;
  std::optional<std::uint32_t> width;
  std::optional<std::string> since;  // frame token ("f1") to compare with
  bool diff = false;
  bool operator==(const Screenshot&) const = default;
};

struct Hover {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Hover&) const = default;
};

struct Navigate {
  std::string url;  // required
  bool snapshot = false;
  InspectOptions options;
  bool operator==(const Navigate&) const = default;
};

struct Click {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Click&) const = default;
};

struct Type {
  std::string text;  // required
  bool clear = false;
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  bool operator==(const Type&) const = default;
};

struct Press {
  std::string key;  // required
  bool operator==(const Press&) const = default;
};

struct Scroll {
  std::optional<std::int32_t> dy;
  std::optional<std::string> to;
  std::optional<std::string> ref;
  bool operator==(const Scroll&) const = default;
};

struct Wait {
  std::optional<std::string> url_contains;
  std::optional<std::string> selector;
  std::optional<std::string> gone;
  std::optional<std::string> text;
  std::optional<bool> network_idle;
  std::optional<std::uint64_t> timeout_ms;
  bool snapshot = false;
  InspectOptions options;
  bool operator==(const Wait&) const = default;
};

struct Eval {
  std::string js;  // required
  bool operator==(const Eval&) const = default;
};

struct Read {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::optional<std::vector<ReadTarget>> targets;
  std::optional<std::uint64_t> limit;
  bool operator==(const Read&) const = default;
};

struct Assert {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::optional<std::uint32_t> count;
  std::optional<bool> visible;
  std::optional<std::string> text;
  std::optional<std::string> value;
  std::optional<bool> checked;
  std::optional<AttrCheck> attr;
  std::optional<std::string> url_contains;
  std::optional<std::string> title_contains;
  bool operator==(const Assert&) const = default;
};

struct Fill {
  std::vector<FillField> fields;  // required
  bool operator==(const Fill&) const = default;
};

struct Upload {
  std::string ref;                 // required
  std::vector<std::string> files;  // required
  bool operator==(const Upload&) const = default;
};

struct Drag {
  std::optional<DragPoint> from;
  std::optional<DragPoint> to;
  std::optional<std::uint8_t> steps;
  bool operator==(const Drag&) const = default;
};

struct Tabs {
  std::optional<std::uint64_t> select;
  bool operator==(const Tabs&) const = default;
};

struct Network {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> id;
  bool operator==(const Network&) const = default;
};

struct Emulate {
  std::optional<EmulateViewport> viewport;
  std::optional<std::string> network;
  std::optional<double> cpu;
  std::optional<std::string> theme;
  std::optional<bool> clear;
  bool operator==(const Emulate&) const = default;
};

struct Evidence {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> action;
  bool report = false;
  std::optional<std::string> dump;
  std::optional<std::vector<Retag>> retag;
  bool operator==(const Evidence&) const = default;
};

struct Replay {
  std::optional<std::string> file;
  std::optional<std::vector<Json>> steps;  // raw: read as actions only when replayed
  std::optional<std::string> kind;
  std::optional<std::uint64_t> from;
  std::optional<std::string> dump;
  bool operator==(const Replay&) const = default;
};

struct Cookies {
  std::optional<std::vector<CookieSpec>> set;
  std::optional<std::string> get;
  std::optional<bool> clear;
  bool operator==(const Cookies&) const = default;
};

struct Storage {
  std::optional<std::string> kind;
  // Unordered on purpose: nothing may depend on the order of the writes.
  std::optional<std::unordered_map<std::string, std::string>> set;
  std::optional<std::string> get;
  std::optional<bool> clear;
  bool operator==(const Storage&) const = default;
};

struct Expect {
  std::optional<std::string> url_contains;
  std::optional<std::string> method;
  std::optional<bool> failed;
  std::optional<std::int64_t> status;
  std::optional<std::string> body_contains;
  bool operator==(const Expect&) const = default;
};

struct Explore {
  std::optional<ExploreBegin> begin;
  std::optional<ExploreEnd> end;
  bool operator==(const Explore&) const = default;
};

struct Close {
  bool operator==(const Close&) const = default;
};

}  // namespace action

// The 26 kinds; the variant index identifies the kind everywhere.
using Action = std::variant<
    action::State, action::Inspect, action::Screenshot, action::Hover, action::Navigate,
    action::Click, action::Type, action::Press, action::Scroll, action::Wait, action::Eval,
    action::Read, action::Assert, action::Fill, action::Upload, action::Drag, action::Tabs,
    action::Network, action::Emulate, action::Evidence, action::Replay, action::Cookies,
    action::Storage, action::Expect, action::Explore, action::Close>;

// The "op" value of each kind, by variant index.
inline constexpr std::array<std::string_view, 26> kActionOps = {
    "state",  "inspect", "screenshot", "hover",   "navigate", "click",   "type",
    "press",  "scroll",  "wait",       "eval",    "read",     "assert",  "fill",
    "upload", "drag",    "tabs",       "network", "emulate",  "evidence", "replay",
    "cookies", "storage", "expect",    "explore", "close"};
static_assert(std::variant_size_v<Action> == kActionOps.size());

// The "op" value of `a`'s kind.
inline std::string_view action_op(const Action& a) { return kActionOps[a.index()]; }

// The variant index of an "op" text (exact, case-sensitive match), or
// "unknown variant `…`, expected one of `state`, …, `close`".
Result<std::size_t> identify_action_op(std::string_view op);

// Reads one action. Every failure is a single message without a position,
// e.g. "missing field `op`" or "unknown field `zz`, expected `js`".
Result<Action> deserialize_action(const Json& value);

// Reads stored values (replay steps, journal requests) in order; the first
// value that fails decides the error. An empty list gives no actions.
Result<std::vector<Action>> parse_actions(std::span<const Json> values);

}  // namespace vorn
