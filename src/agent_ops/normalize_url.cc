#include "agent_ops/normalize_url.h"

#include "support/url.h"
#include "support/utf8.h"

namespace vorn {
namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint cp = decode_utf8(text, begin);
    if (!is_white_space(cp.value)) break;
    begin += cp.length;
  }
  // Find where the trailing white space starts by scanning forward, since
  // UTF-8 cannot be decoded backwards without care.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const CodePoint cp = decode_utf8(text, pos);
    pos += cp.length;
    if (!is_white_space(cp.value)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool has_space_or_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_utf8(text, pos);
    if (is_white_space(cp.value) || is_control(cp.value)) return true;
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
