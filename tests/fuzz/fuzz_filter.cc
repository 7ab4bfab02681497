// Feeds arbitrary list text and URLs to the filter engine: building and
// checking must never crash, and the index must agree with trying every rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/request_blocker.h"
#include "support/filter/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: list text, then "\n\n", then the request URL, "\n", the page URL.
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find("\n\n");
  std::string list = input.substr(0, split);
  std::string rest = split == std::string::npos ? "https://ads.example.com/x.js" : input.substr(split + 2);
  size_t nl = rest.find('\n');
  std::string url = rest.substr(0, nl);
  std::string page = nl == std::string::npos ? "https://www.site.test/" : rest.substr(nl + 1);

  std::vector<std::string> lists = {list};
  vorn::filter::FilterEngine indexed = vorn::filter::FilterEngine::from_lists(lists);
  vorn::filter::FilterEngine reference = vorn::filter::FilterEngine::from_lists(lists, false);
  auto host_of = [](std::string_view u) -> std::string_view {
    size_t b = u.find("://");
    if (b == std::string_view::npos) return {};
    b += 3;
    size_t e = u.find_first_of(":/?#", b);
    return u.substr(b, e == std::string_view::npos ? u.size() - b : e - b);
  };
  for (int t = 0; t < static_cast<int>(vorn::filter::RequestType::kDocument); ++t) {
    vorn::filter::Request r{url, host_of(url), page, host_of(page), static_cast<vorn::filter::RequestType>(t), "POST"};
    if (indexed.should_block(r) != reference.should_block(r)) __builtin_trap();
  }
  vorn::RequestBlocker blocker = vorn::build_block_engine(lists);
  (void)vorn::should_block_request(blocker, url, page, "Script", "GET");
  return 0;
}
