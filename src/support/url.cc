// Placeholder: scheme, host and the text as given; the full parser replaces it.
#include "support/url.h"

#include <algorithm>
#include <cctype>

namespace vorn {

Result<Url> parse_url(std::string_view input) {
  Url u;
  auto colon = input.find(':');
  if (colon == std::string_view::npos || colon == 0) return Error("relative URL without a base");
  u.scheme = std::string(input.substr(0, colon));
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string_view rest = input.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (auto c = authority.rfind(':'); c != std::string_view::npos && authority.find(']') == std::string_view::npos)
      authority = authority.substr(0, c);
    u.host = std::string(authority);
    std::transform(u.host.begin(), u.host.end(), u.host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    u.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  } else {
    u.path = std::string(rest);
  }
  u.href = std::string(input);
  return u;
}

}  // namespace vorn
