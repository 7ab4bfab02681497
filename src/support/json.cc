// Placeholder implementation on nlohmann's parser and dump; the strict reader
// with its own messages replaces it.
#include "support/json.h"

#include <charconv>

namespace vorn {

Result<Json> parse_json(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Error("invalid JSON");
  return j;
}

Result<Json> parse_json_lenient(std::string_view text) { return parse_json(text); }

std::string to_json_line(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_json_file(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string format_float(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

}  // namespace vorn
