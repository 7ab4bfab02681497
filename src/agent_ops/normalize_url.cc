#include "agent_ops/normalize_url.h"

#include "support/text.h"
#include "support/url.h"
#include "support/utf8.h"

namespace vorn {
namespace {

// C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_space_or_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded cp = utf8::decode(text, pos);
    if (is_white_space(cp.scalar) || is_control(cp.scalar)) return true;
    pos += cp.length;
  }
  return false;
}

bool is_http_scheme(std::string_view scheme) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string s;
  for (char c : scheme) s += lower(c);
  return s == "http" || s == "https";
}

}  // namespace

Result<std::string> normalize_url(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed == "about:blank") return std::string(trimmed);
  if (trimmed.empty() || has_space_or_control(trimmed)) return Error("Enter a website URL without spaces");

  std::string candidate;
  const auto colon = trimmed.find(':');
  // A colon ends a scheme only when no /, ?, # or [ comes before it, so "example.com/a:b" and
  // "[::1]:80" count as having no scheme.
  const bool has_scheme = colon != trimmed.npos && trimmed.substr(0, colon).find_first_of("/?#[") == trimmed.npos;
  if (has_scheme && is_http_scheme(trimmed.substr(0, colon))) {
    candidate = trimmed;
  } else if (has_scheme && !(colon + 1 < trimmed.size() && trimmed[colon + 1] >= '0' && trimmed[colon + 1] <= '9')) {
    return Error("Only http:// and https:// URLs are supported");
  } else {
    // No scheme, or a host and port such as "localhost:8080".
    candidate = "https://" + std::string(trimmed);
  }

  auto url = parse_url(candidate);
  if (!url) return Error("Enter a valid website URL").caused_by(std::move(url).error());
  return std::move(url->href);
}

}  // namespace vorn
