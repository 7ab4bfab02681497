#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vorn {

// An absolute URL as a browser serializes it.
struct Url {
  std::string scheme;  // lowercase, without ':'
  std::string username;
  std::string password;
  std::string host;  // ASCII, lowercase; IPv6 in brackets; empty when the URL has none
  std::optional<uint16_t> port;  // absent when default for the scheme
  std::string path;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
  std::string href;  // the whole serialized URL
};

// Parses an absolute URL. The error's message is the parser's reason.
Result<Url> parse_url(std::string_view input);

}  // namespace vorn
