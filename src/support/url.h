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
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::string host;  // ASCII (lowercase for special schemes); IPv6 in brackets; empty when none
  std::optional<uint16_t> port;  // absent when default for the scheme
  std::string path;  // serialized: "/a/b" or, for "data:" and the like, the opaque text
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
  std::string href;  // the whole serialized URL
};

// True for the schemes whose URLs always have a host and a hierarchical path:
// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// Parses an absolute URL the way a browser's address parser does, without a
// base URL, and serializes it: scheme and host lower-cased, a default port
// dropped, "." and ".." segments resolved, "\" read as "/" in special URLs,
// bytes outside each component's set percent-encoded, IPv4 number forms
// written in dotted decimal, IPv6 compressed, international names in ASCII.
// Leading and trailing controls and spaces are ignored, as are tabs and
// newlines anywhere. The error's message is a short, plain reason such as
// "invalid port number".
Result<Url> parse_url(std::string_view input);

}  // namespace vorn
