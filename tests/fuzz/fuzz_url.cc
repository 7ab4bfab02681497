// Any input either fails or yields printable ASCII that parses back to itself:
// the text we give the browser must be the text it shows us again. File URLs
// are exempt: like Chromium, "file:.//x" gives "file:////x", which reads back
// as "file:///x".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent_ops/normalize_url.h"
#include "support/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = vorn::parse_url(input)) {
    for (char c : url->href)
      if (c < 0x20 || c > 0x7E) std::abort();
    auto again = vorn::parse_url(url->href);
    if (!again || (url->scheme != "file" && again->href != url->href)) std::abort();
  }
  if (auto normalized = vorn::normalize_url(input)) {
    auto again = vorn::normalize_url(*normalized);
    if (!again || *again != *normalized) std::abort();
  }
  return 0;
}
