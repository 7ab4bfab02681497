#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace vorn {

// Objects keep their keys in a std::map, so every object we write lists its
// keys in ascending byte order.
using Json = nlohmann::json;

// Strict reader for agent input. Failures carry the message an agent is shown,
// e.g. "EOF while parsing a value at line 2 column 0". Never throws.
Result<Json> parse_json(std::string_view text);

// Reader for the browser's CDP text: as parse_json, but an unpaired UTF-16
// surrogate escape becomes U+FFFD instead of failing the whole message.
Result<Json> parse_json_lenient(std::string_view text);

// Compact form for replies and CDP commands; never throws.
std::string to_json_line(const Json& value);

// Two-space indented form for files; never throws.
std::string to_json_file(const Json& value);

// The one textual form of a float shared by the writer and messages
// ("200.0", "0.1", "1e300").
std::string format_float(double value);

}  // namespace vorn
