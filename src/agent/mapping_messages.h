#pragma once

// The messages of reading a request into typed records. They name the value
// or key at fault only, never the path to it, so a fault inside a nested
// record reads the same as one at the top.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/json.h"

namespace vorn::mapping {

// A found value as messages show it: "null", "boolean `true`", "integer `-1`",
// "floating point `1.0`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_value(const Json& value);

// The names of a record's keys or a choice's variants as messages list them:
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// "invalid type: <found>, expected <expected>"
Error invalid_type(const Json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
Error invalid_value(const Json& found, std::string_view expected);
// "missing field `<key>`"
Error missing_field(std::string_view key);
// "unknown field `<key>`, expected <names>"
Error unknown_field(std::string_view key, std::span<const std::string_view> declared);
// "unknown field `<key>`": a key left over after flattened options were taken.
Error unknown_field(std::string_view key);
// "unknown variant `<name>`, expected <names>"
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);
// Too few elements: "invalid length <position>, expected <record> with <n> elements".
Error too_few_elements(std::size_t position, std::string_view record, std::size_t fields);
// Too many: "invalid length <given>, expected <n> elements in sequence".
Error too_many_elements(std::size_t given, std::size_t fields);

}  // namespace vorn::mapping
