/*
 * Parses an absolute URL in three stages. preprocess trims the input's edges and drops line
 * breaks, parse_record fills a Record with a byte-at-a-time state machine, and serialize writes
 * the Record back as the href while also returning the serialized path. Host text goes to
 * parse_host, and each component's bytes go to append_percent_encoded with that component's encode
 * set. The special-scheme table decides which state follows the scheme and which ports are dropped
 * as defaults.
 */
#include "support/url.h"

#include <array>
#include <vector>

#include "support/percent_encode.h"
#include "support/url_host.h"
#include "support/utf8.h"

namespace vorn {
namespace {

struct SchemeInfo {
  std::string_view name;
  std::optional<uint16_t> default_port;
};

// Both default_port and is_special_scheme search these six entries in order.
constexpr std::array<SchemeInfo, 6> kSpecialSchemes{{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

// Returns empty for file and for every non-special scheme, so kPort never treats their ports as
// defaults.
std::optional<uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme) return s.default_port;
  return std::nullopt;
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// Path buffers hold text that is already percent-encoded, so a dot written as "%2e", in either
// case, must count as a dot too.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go
// everywhere, except in a "data:" URL, where Chromium keeps them
// (percent-encoded) as part of the data.
std::string preprocess(std::string_view input) {
  // The data: test looks past leading tab, LF and CR bytes only, and it runs on the raw input
  // before the controls and spaces are trimmed.
  const auto first = input.find_first_not_of("\t\n\r");
  const bool keep_breaks = first != input.npos && starts_with_ignoring_case(input.substr(first), "data:");
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  // Breaks are filtered from the output of utf8::replace_invalid, so every byte the state machine
  // sees comes from that output.
  for (char c : utf8::replace_invalid(input.substr(begin, end - begin)))
    if (keep_breaks || (c != '\t' && c != '\n' && c != '\r')) out += c;
  return out;
}

enum class State {
  kSchemeStart, kScheme, kSpecialAuthoritySlashes, kPathOrAuthority, kSpecialAuthorityIgnoreSlashes,
  kAuthority, kHost, kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery,
  kFragment,
};

// at() returns this for any position outside the string, so each state gets one end-of-input step
// after the last byte.
constexpr int kEof = -1;

// The URL record the state machine fills in.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; absent for URLs without one
  std::optional<uint16_t> port;
  std::vector<std::string> path;
  // Set only for a non-special scheme with no '/' after the colon; when it is set, path stays
  // empty and serialize writes this text instead.
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The URL standard's basic parser, without a base URL or state override, so
// any input that is not an absolute URL fails. Windows drive letters get no
// special treatment in file URLs, as on a Linux browser.
Result<Record> parse_record(const std::string& s) {
  Record url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  const auto size = static_cast<std::ptrdiff_t>(s.size());
  // Signed, so a state can step back with --p from 0 to -1; the loop's ++p then hands the same
  // byte to the new state.
  std::ptrdiff_t p = 0;
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < size ? static_cast<unsigned char>(s[i]) : kEof; };
  auto remaining_starts_with = [&](char c) { return at(p + 1) == c; };
  // Ends a path segment: "." and ".." resolve here.
  auto end_segment = [&](int c) {
    const bool slash = c == '/' || (special && c == '\\');
    // ".." drops the last segment. When no slash follows, an empty segment keeps the trailing
    // slash, so "/a/b/.." becomes ["a", ""], serialized as "/a/".
    if (is_double_dot(buffer)) {
      if (!url.path.empty()) url.path.pop_back();
      if (!slash) url.path.emplace_back();
    } else if (is_single_dot(buffer)) {
      // "." adds nothing before a slash; at the end it leaves an empty segment, so "/a/." reads
      // "/a/".
      if (!slash) url.path.emplace_back();
    } else {
      url.path.push_back(buffer);
    }
    buffer.clear();
  };

  // The body runs once more with p == size (c == kEof) so the current state can finish; a state
  // that steps back at that point runs the end again in its next state.
  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        // With no base URL the input must start with a letter, so "//host" or "/path" fail here.
        if (!is_alpha(c)) return Error("relative URL without a base");
        buffer += to_lower(c);
        state = State::kScheme;
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(c);
        } else if (c == ':') {
          // Cleared after the move because the contents of a moved-from string are unspecified.
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // Anything else after the colon, such as "mailto:x", becomes opaque text.
            url.opaque_path.emplace();
            state = State::kOpaquePath;
          }
        } else {
          return Error("relative URL without a base");
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // Skips both slashes of "//", the loop adding the second step; otherwise c is reprocessed,
        // so "http:host" and "http:/host" still reach kAuthority.
        if (c == '/' && remaining_starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // A second '@' means the first one belonged to the userinfo, so its encoded form goes
          // back in front of the text collected since.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' separates username from password; later ones are encoded into the
            // password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username,
                                   static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return Error("empty host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // inside_brackets keeps the colons of an IPv6 literal such as "[::1]" from starting a
        // port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return Error("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return std::move(host).error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return Error("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return std::move(host).error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              // The check after each digit keeps the 32-bit value from overflowing however many
              // digits follow; leading zeros are allowed, so ":080" is port 80.
              port = port * 10 + (d - '0');
              if (port > 65535) return Error("invalid port number");
            }
            // An empty optional never equals the port, so every port of a scheme without a default
            // is kept; a port equal to the default, such as 80 for http, is left out.
            if (port != default_port(url.scheme)) url.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return Error("invalid port number");
        }
        break;

      case State::kFile:
        // A file URL always has a host, empty unless kFileHost finds one, so it serializes with
        // "//".
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (buffer.empty() && (c == '/' || c == '\\')) {
          // A third slash: no host, and Chromium folds any further slashes into one.
          while (at(p + 1) == '/' || at(p + 1) == '\\') ++p;
          --p;
          state = State::kPathStart;
        } else if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!buffer.empty()) {
            // File hosts are parsed as special hosts, so the IPv4 and domain rules apply to them.
            auto host = parse_host(buffer, true);
            if (!host) return std::move(host).error();
            url.host = std::move(*host);
            buffer.clear();
          }
          state = State::kPathStart;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        // '?' and '#' also end a segment but do not count as a slash, which matters only for the
        // dot handling in end_segment.
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          end_segment(c);
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          // Bytes are encoded as they arrive, which is why the dot checks compare encoded text.
          append_percent_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        // Spaces stay as they are, as Chromium keeps them.
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          append_percent_encoded(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        // The collected query is encoded in one call once a '#' or the end closes it.
        if (c == '#' || c == kEof) {
          append_percent_encoded(*url.query, buffer, EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        // Every later byte, '#' and '?' included, belongs to the fragment.
        if (c != kEof) append_percent_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    if (p >= size) break;
  }
  return url;
}

// path_out must start empty, since segments are appended to it. The userinfo is written only when
// either part is non-empty, and the ':' only when there is a password.
std::string serialize(const Record& r, std::string& path_out) {
  std::string out = r.scheme + ":";
  if (r.host) {
    out += "//";
    if (!r.username.empty() || !r.password.empty()) {
      out += r.username;
      if (!r.password.empty()) out += ":" + r.password;
      out += '@';
    }
    out += *r.host;
    if (r.port) out += ":" + std::to_string(*r.port);
  }
  if (r.opaque_path) {
    path_out = *r.opaque_path;
  } else {
    for (const auto& segment : r.path) path_out += "/" + segment;
    // Without this, a path starting with an empty segment would read back as a host.
    if (!r.host && r.path.size() > 1 && r.path[0].empty()) out += "/.";
  }
  out += path_out;
  if (r.query) out += "?" + *r.query;
  if (r.fragment) out += "#" + *r.fragment;
  return out;
}

}  // namespace

// The comparison is exact, so the scheme must already be lowercase, as parse_record makes it.
bool is_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme) return true;
  return false;
}

Result<Url> parse_url(std::string_view input) {
  auto record = parse_record(preprocess(input));
  if (!record) return std::move(record).error();
  Record& r = *record;
  Url url;
  url.href = serialize(r, url.path);
  url.scheme = std::move(r.scheme);
  url.username = std::move(r.username);
  url.password = std::move(r.password);
  url.host = r.host.value_or("");
  url.port = r.port;
  url.query = std::move(r.query);
  url.fragment = std::move(r.fragment);
  return url;
}

}  // namespace vorn
