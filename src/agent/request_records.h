#pragma once

// The records nested inside agent requests. Each is a plain value read from a
// JSON object (or the array form of its fields in declaration order); the
// member order below is that declaration order. Fields marked optional are
// none when the key is absent or null; the initialisers are the defaults taken
// when a defaulted key is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorn {

// Form of an accessibility-tree snapshot: text lines or JSON nodes.
enum class Format { kText, kJson };

// Options of a snapshot. They have no object of their own: their keys stand
// beside the own keys of the state, inspect, navigate and wait requests.
struct InspectOptions {
  Format format = Format::kText;
  std::optional<std::string> since;  // earlier snapshot id ("s1") to diff against
  std::string query;                 // filter on element names and roles
  std::optional<std::uint64_t> limit;
  bool interactive = false;

  bool operator==(const InspectOptions&) const = default;
};

// A rectangle in CSS pixels of the viewport.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

// Part of the page to capture: a CSS selector (any text, even empty) or a Rect.
using Region = std::variant<std::string, Rect>;

// One end of a drag: an element's centre or a viewport point.
struct DragPoint {
  std::optional<std::string> ref;
  std::optional<double> x;
  std::optional<double> y;

  bool operator==(const DragPoint&) const = default;
};

// One form field of a fill.
struct FillField {
  std::optional<std::string> ref;
  std::optional<std::string> selector;
  std::string value;    // required
  bool append = false;  // type after the current text instead of emptying it

  bool operator==(const FillField&) const = default;
};

// One element of a multi-element read.
struct ReadTarget {
  std::optional<std::string> ref;
  std::optional<std::string> selector;

  bool operator==(const ReadTarget&) const = default;
};

// An attribute an asserted element must carry (with this exact value, if given).
struct AttrCheck {
  std::string name;  // required
  std::optional<std::string> value;

  bool operator==(const AttrCheck&) const = default;
};

struct EmulateViewport {
  std::uint32_t width = 0;   // required
  std::uint32_t height = 0;  // required

  bool operator==(const EmulateViewport&) const = default;
};

// One cookie to set; every key is the name of the matching CDP parameter.
struct CookieSpec {
  std::string name;   // required
  std::string value;  // required
  std::optional<std::string> url;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<double> expires;  // seconds since the Unix epoch
  std::optional<bool> secure;
  std::optional<bool> http_only;  // key "httpOnly"

  bool operator==(const CookieSpec&) const = default;
};

// The two kinds of journal entry.
enum class RetagKind { kAct, kExplore };

// A new kind for one journal entry.
struct Retag {
  std::uint64_t i = 0;  // required: the entry's sequence number
  RetagKind kind = RetagKind::kAct;  // required

  bool operator==(const Retag&) const = default;
};

struct ExploreBegin {
  std::string name;            // required
  std::uint32_t minutes = 0;   // required
  std::optional<std::uint32_t> pages;
  std::vector<std::string> permissions;  // defaults to empty

  bool operator==(const ExploreBegin&) const = default;
};

struct ExploreEnd {
  std::optional<std::string> dump;

  bool operator==(const ExploreEnd&) const = default;
};

}  // namespace vorn
