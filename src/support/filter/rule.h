#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/filter/request.h"

namespace vorn::filter {

// Methods a "method=" option may name, as bits.
enum MethodBit : uint16_t {
  kMethodConnect = 1 << 0,
  kMethodDelete = 1 << 1,
  kMethodGet = 1 << 2,
  kMethodHead = 1 << 3,
  kMethodOptions = 1 << 4,
  kMethodPatch = 1 << 5,
  kMethodPost = 1 << 6,
  kMethodPut = 1 << 7,
  kMethodTrace = 1 << 8,
};

// The bit of a request method, compared without case; 0 for an unknown or empty one.
uint16_t method_bit(std::string_view method);

// Which pages, relative to the request's host, a rule applies on.
enum PartyBit : uint8_t {
  kFirstParty = 1 << 0,
  kThirdParty = 1 << 1,
  kAnyParty = kFirstParty | kThirdParty,
};

struct DomainOption {
  std::string name;  // lowercase
  bool negated = false;
};

// One network rule of a filter list, as written, before indexing.
struct ParsedRule {
  bool exception = false;  // "@@": allows what blocking rules would block
  bool important = false;  // blocks even when an exception matches
  bool match_case = false;
  bool regex = false;         // `pattern` is a regular expression ("/…/")
  bool anchor_start = false;  // "|" at the start: matches at the start of the URL
  bool anchor_host = false;   // "||": matches at the start of a label of the host
  bool anchor_end = false;    // "|" at the end: matches at the end of the URL
  // Between the anchors: literal characters, "*" (any run) and "^" (a separator
  // or the end). Lowercase unless `match_case`; for a regex, its source.
  std::string pattern;
  TypeMask types = kRequestTypes;  // the request types it applies to
  // An exception naming the "document" type: it also allows every request of a
  // page whose own URL matches the pattern.
  bool allows_page = false;
  uint8_t parties = kAnyParty;
  std::vector<DomainOption> domains;  // "domain=": pages it applies (or, negated, does not apply) on
  uint16_t methods = 0;               // when not 0, only requests with one of these methods
  uint16_t excluded_methods = 0;      // requests with these methods never match
};

// Reads one line of a filter list into `out` (whose storage is reused).
// Returns false, leaving `out` unspecified, for anything that is not a network
// rule this engine can honour exactly: blank lines, comments, headers, cosmetic
// rules, unknown options, malformed text, and rules that could never match.
bool parse_filter_rule(std::string_view line, ParsedRule& out);

}  // namespace vorn::filter
