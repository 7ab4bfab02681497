#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace vorn {

// Objects keep their keys in a std::map, so every object we write lists its
// keys in ascending byte order.
using Json = nlohmann::json;

// object[key] when `object` is an object that has `key`; null otherwise.
// Keys as string_view: the object's map compares them without a copy.
inline const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// object[key] when that is a string; null otherwise.
inline const std::string* json_text(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Strict reader for agent input. Failures carry the message an agent is shown,
// e.g. "EOF while parsing a value at line 2 column 0" (columns count bytes
// from the start of the line). At most 128 arrays and objects nest; a repeated
// key keeps its last value; integers from -2^63 to 2^64-1 stay integers
// (non-negative ones unsigned), every other number is a double; strings must
// be valid UTF-8 with paired surrogate escapes. Never throws.
Result<Json> parse_json(std::string_view text);

// Reader for the browser's CDP text: as parse_json, but an unpaired UTF-16
// surrogate escape becomes U+FFFD instead of failing the whole message.
Result<Json> parse_json_lenient(std::string_view text);

// Compact form for replies and CDP commands: keys in ascending byte order,
// non-ASCII written as UTF-8, floats as format_float. Ill-formed UTF-8 in a
// held string is written as U+FFFD; NaN and infinities as null. Never throws.
std::string to_json_line(const Json& value);

// Two-space indented form for files, without a final line break; otherwise as
// to_json_line. Never throws.
std::string to_json_file(const Json& value);

// The one textual form of a float shared by the writer and messages: the
// shortest digits that read back as the same double ("200.0", "0.1", "1e300",
// "-1.5e-7").
std::string format_float(double value);

}  // namespace vorn
