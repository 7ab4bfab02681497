/*
 * Builds the wording of the errors raised while reading a request into records. describe_value
 * renders a found JSON value, expected_names lists allowed keys or variants, and the error
 * builders put both into fixed sentences. Strings are quoted with escapes so that any control
 * character stays visible inside a one-line message.
 */
#include "agent/mapping_messages.h"

#include <cstdint>
#include <cstdio>

namespace vorn::mapping {
namespace {

// Quotation marks, backslashes and control characters are escaped; everything
// else, non-ASCII text included, stands as it is.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      // The NUL byte gets its own short escape rather than the hex form.
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      code = c;
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F
    } else {
      out += static_cast<char>(c);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code);
    out += buf;
  }
  out += '"';
  return out;
}

// 0 gives "0 elements" and 1 gives "1 element".
std::string plural_elements(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    // A discarded value reads as null too.
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
    // Binary values are described as sequences as well.
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  // Reached only for a type value outside the listed cases.
  return "null";
}

std::string expected_names(std::span<const std::string_view> names) {
  auto ticked = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  // {"a", "b", "c"} gives one of `a`, `b`, `c`; an empty list gives nothing.
  switch (names.size()) {
    case 0: return "nothing";
    case 1: return ticked(names[0]);
    case 2: return ticked(names[0]) + " or " + ticked(names[1]);
    default: break;
  }
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += ticked(names[i]);
  }
  return out;
}

Error invalid_type(const Json& found, std::string_view expected) {
  return Error("invalid type: " + describe_value(found) + ", expected " + std::string(expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
  return Error("invalid value: " + describe_value(found) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) {
  return Error("missing field `" + std::string(key) + "`");
}

Error unknown_field(std::string_view key, std::span<const std::string_view> declared) {
  return Error("unknown field `" + std::string(key) + "`, expected " + expected_names(declared));
}

Error unknown_field(std::string_view key) {
  return Error("unknown field `" + std::string(key) + "`");
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  return Error("unknown variant `" + std::string(name) + "`, expected " + expected_names(variants));
}

// `position` is the index of the first missing element, so [1] against struct Rect reads: invalid
// length 1, expected struct Rect with 4 elements.
Error too_few_elements(std::size_t position, std::string_view record, std::size_t fields) {
  return Error("invalid length " + std::to_string(position) + ", expected " + std::string(record) +
               " with " + plural_elements(fields));
}

// [1, 2, 3] against a two-field record reads: invalid length 3, expected 2 elements in sequence.
Error too_many_elements(std::size_t given, std::size_t fields) {
  return Error("invalid length " + std::to_string(given) + ", expected " + plural_elements(fields) +
               " in sequence");
}

}  // namespace vorn::mapping
