/*
 * Turns one filter-list line into a ParsedRule, or refuses it. parse_filter_rule trims the line,
 * drops comments, headers and cosmetic rules, resets `out`, strips "@@", then splits options off
 * at the last "$" and parses them before the body. That order is required: the body is lowercased
 * by parse_pattern only when "match-case" has already been read, and rules whose options leave no
 * party or type are refused before the body is looked at. A "/…/" body becomes a regex as written;
 * anything else goes through parse_pattern, which moves the anchors into flags and collapses
 * stars.
 */
#include "support/filter/rule.h"

#include <algorithm>
#include <array>

namespace vorn::filter {
namespace {

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Calls `fn` for each piece of `s` between `sep`s; stops early when it returns false.
template <class F>
bool split_all(std::string_view s, char sep, F fn) {
  while (true) {
    size_t at = s.find(sep);
    // The piece after the last separator is passed even when empty, so "a|" yields "a" then "",
    // and each caller refuses that empty piece.
    if (!fn(s.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    s.remove_prefix(at + 1);
  }
}

// Element hiding, scriptlet and HTML-filtering rules: nothing to do with requests.
bool is_cosmetic(std::string_view line) {
  // Any "#" followed by one of these marks is cosmetic: in "example.com##.ad" the first "#" is
  // followed by "#.ad".
  static constexpr std::string_view kAfterHash[] = {"#", "@#", "?#", "$#", "%#", "@?#", "@$#", "@%#"};
  for (size_t i = line.find('#'); i != std::string_view::npos; i = line.find('#', i + 1)) {
    std::string_view rest = line.substr(i + 1);
    for (auto m : kAfterHash)
      if (rest.starts_with(m)) return true;
  }
  return line.find("$$") != std::string_view::npos || line.find("$@$") != std::string_view::npos;
}

struct TypeName {
  std::string_view name;
  RequestType type;
};
constexpr TypeName kTypeNames[] = {
    {"other", RequestType::kOther},
    {"script", RequestType::kScript},
    {"image", RequestType::kImage},
    {"stylesheet", RequestType::kStylesheet},
    {"css", RequestType::kStylesheet},
    {"object", RequestType::kObject},
    {"xmlhttprequest", RequestType::kXmlHttpRequest},
    {"xhr", RequestType::kXmlHttpRequest},
    {"subdocument", RequestType::kSubdocument},
    {"frame", RequestType::kSubdocument},
    {"ping", RequestType::kPing},
    {"beacon", RequestType::kPing},
    {"media", RequestType::kMedia},
    {"font", RequestType::kFont},
    {"websocket", RequestType::kWebSocket},
    {"csp_report", RequestType::kCspReport},
    {"document", RequestType::kDocument},
    {"doc", RequestType::kDocument},
    {"popup", RequestType::kPopup},
};

struct MethodName {
  std::string_view name;
  uint16_t bit;
};
constexpr MethodName kMethodNames[] = {
    {"connect", kMethodConnect}, {"delete", kMethodDelete},   {"get", kMethodGet},
    {"head", kMethodHead},       {"options", kMethodOptions}, {"patch", kMethodPatch},
    {"post", kMethodPost},       {"put", kMethodPut},         {"trace", kMethodTrace},
};

// Host names, and IPv6 addresses in brackets as page hosts are written.
bool is_domain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '[' || c == ']' ||
         c == ':';
}

bool parse_domains(std::string_view value, ParsedRule& out) {
  return split_all(value, '|', [&](std::string_view entry) {
    DomainOption d;
    if (entry.starts_with('~')) {
      d.negated = true;
      entry.remove_prefix(1);
    }
    // An empty entry, as in "domain=a.com|" or a bare "~", refuses the whole rule, as does a
    // leading or trailing dot.
    if (entry.empty() || entry.front() == '.' || entry.back() == '.') return false;
    d.name.reserve(entry.size());
    for (char c : entry) {
      c = to_lower(c);
      // Wildcard entities and regular expressions are not honoured: refuse the rule.
      if (!is_domain_char(c)) return false;
      d.name.push_back(c);
    }
    out.domains.push_back(std::move(d));
    return true;
  });
}

bool parse_methods(std::string_view value, ParsedRule& out) {
  return split_all(value, '|', [&](std::string_view entry) {
    bool negated = entry.starts_with('~');
    if (negated) entry.remove_prefix(1);
    uint16_t bit = method_bit(entry);
    if (bit == 0) return false;
    (negated ? out.excluded_methods : out.methods) |= bit;
    return true;
  });
}

bool parse_options(std::string_view options, ParsedRule& out) {
  TypeMask included = 0;
  TypeMask excluded = 0;
  bool ok = split_all(options, ',', [&](std::string_view opt) {
    bool negated = opt.starts_with('~');
    if (negated) opt.remove_prefix(1);
    if (opt.empty()) return false;
    if (size_t eq = opt.find('='); eq != std::string_view::npos) {
      std::string_view key = opt.substr(0, eq);
      std::string_view value = opt.substr(eq + 1);
      // A negated key/value option such as "~domain=…" has no meaning and refuses the rule.
      if (negated) return false;
      if (iequals(key, "domain") || iequals(key, "from")) return parse_domains(value, out);
      if (iequals(key, "method")) return parse_methods(value, out);
      return false;
    }
    for (const auto& t : kTypeNames) {
      if (iequals(opt, t.name)) {
        (negated ? excluded : included) |= type_bit(t.type);
        return true;
      }
    }
    if (iequals(opt, "third-party") || iequals(opt, "3p")) {
      // Party options intersect: "third-party,first-party" leaves 0, which parse_filter_rule then
      // refuses; "~third-party" keeps only first-party.
      out.parties &= negated ? kFirstParty : kThirdParty;
      return true;
    }
    if (iequals(opt, "first-party") || iequals(opt, "1p")) {
      out.parties &= negated ? kThirdParty : kFirstParty;
      return true;
    }
    // "~important" and "~match-case" reach here and are refused.
    if (negated) return false;
    if (iequals(opt, "important")) {
      out.important = true;
      return true;
    }
    if (iequals(opt, "match-case")) {
      out.match_case = true;
      return true;
    }
    return false;
  });
  if (!ok) return false;
  // With no positive type, every request type is the base: "~image" gives all but image, while
  // "script,~image" gives script alone.
  TypeMask mask = (included ? included : kRequestTypes) & ~excluded;
  // Only a named "document" type allows whole pages, never a rule without type options.
  out.allows_page = out.exception && (mask & type_bit(RequestType::kDocument));
  // kRequestTypes stops below document, so the document and popup bits are dropped here; a rule
  // naming only "popup", or a blocking rule naming only "document", ends with types 0 and is
  // refused.
  out.types = mask & kRequestTypes;
  return true;
}

// Moves the anchors out of `pattern` and drops stars that change nothing.
bool parse_pattern(std::string_view p, ParsedRule& out) {
  // "||" is tested first because the single-"|" test would also accept it and leave a stray "|" in
  // the pattern.
  if (p.starts_with("||")) {
    out.anchor_host = true;
    p.remove_prefix(2);
  } else if (p.starts_with('|')) {
    out.anchor_start = true;
    p.remove_prefix(1);
  }
  if (p.ends_with('|')) {
    out.anchor_end = true;
    p.remove_suffix(1);
  }
  // Spaces, control characters and non-ASCII bytes cannot appear in a serialized URL, so such a
  // pattern is refused.
  for (char c : p)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  out.pattern.clear();
  for (char c : p) {
    // Runs of stars collapse to one: "a**b" becomes "a*b".
    if (c == '*' && !out.pattern.empty() && out.pattern.back() == '*') continue;
    out.pattern.push_back(out.match_case ? c : to_lower(c));
  }
  // A leading star cancels the start anchor: "|*foo" matches like "foo".
  if (out.pattern.starts_with('*')) {
    // "||*…" would mean "anywhere after the scheme", which a plain pattern cannot say.
    if (out.anchor_host) return false;
    out.anchor_start = false;
    out.pattern.erase(0, 1);
  }
  if (out.pattern.ends_with('*')) {
    out.anchor_end = false;
    out.pattern.pop_back();
  }
  // "||" with nothing after it would match every host, so it is refused.
  return !(out.anchor_host && out.pattern.empty());
}

}  // namespace

uint16_t method_bit(std::string_view method) {
  for (const auto& m : kMethodNames)
    if (iequals(method, m.name)) return m.bit;
  return 0;
}

bool parse_filter_rule(std::string_view line, ParsedRule& out) {
  line = trim(line);
  if (line.empty() || line.starts_with('!') || line.starts_with('[') || is_cosmetic(line)) return false;
  // Every field is reset because `out` is reused across lines.
  out.exception = out.important = out.match_case = out.regex = false;
  out.anchor_start = out.anchor_host = out.anchor_end = false;
  out.types = kRequestTypes;
  out.allows_page = false;
  out.parties = kAnyParty;
  out.domains.clear();
  out.methods = out.excluded_methods = 0;

  if (line.starts_with("@@")) {
    out.exception = true;
    line.remove_prefix(2);
  }
  // Options follow the last "$", except in a bare regular expression, whose "$"
  // is its own end anchor.
  std::string_view body = line;
  bool has_options = false;
  // A whole line like "/ads$/" is a regex, so its "$" is not an option separator; the size test
  // keeps "/" and "//" from counting.
  bool bare_regex = line.size() > 2 && line.starts_with('/') && line.ends_with('/');
  // The last "$" is taken, so in "/x$y$script" only "script" is options and "/x$y" is the body.
  if (size_t dollar = line.rfind('$'); dollar != std::string_view::npos && !bare_regex) {
    body = line.substr(0, dollar);
    if (!parse_options(line.substr(dollar + 1), out)) return false;
    has_options = true;
  }
  if (out.parties == 0 || (out.types == 0 && !out.allows_page)) return false;

  // "/ads/$script" leaves body "/ads/", stored without slashes and without case folding.
  if (body.size() > 2 && body.starts_with('/') && body.ends_with('/')) {
    out.regex = true;
    out.pattern.assign(body.substr(1, body.size() - 2));
    return true;
  }
  if (!parse_pattern(body, out)) return false;
  // A rule that would match every request is a broken line, not a policy.
  bool restricted = out.types != kRequestTypes || out.parties != kAnyParty || !out.domains.empty() ||
                    out.methods != 0 || out.excluded_methods != 0 || out.allows_page;
  // An empty pattern, as from "$third-party" or a lone "*", is kept only when some option narrows
  // what it matches.
  return !out.pattern.empty() || (has_options && restricted);
}

}  // namespace vorn::filter
