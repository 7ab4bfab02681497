#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/filter/request.h"

namespace vorn {

namespace filter {
class FilterEngine;
}

// The network rules of the filter lists given at start-up, ready to decide
// paused requests. Built once, read-only afterwards.
class RequestBlocker {
 public:
  // Blocks nothing.
  RequestBlocker();
  explicit RequestBlocker(filter::FilterEngine engine);
  ~RequestBlocker();
  RequestBlocker(RequestBlocker&&) noexcept;
  RequestBlocker& operator=(RequestBlocker&&) noexcept;

  const filter::FilterEngine& engine() const { return *engine_; }

 private:
  std::unique_ptr<filter::FilterEngine> engine_;
};

// Builds one blocker from the list texts, which act as one list. Lines that
// are not network rules it can honour are skipped; no texts, or texts without
// network rules, block nothing.
RequestBlocker build_block_engine(std::vector<std::string> texts);

// The engine's request type for a CDP "resourceType" (compared exactly);
// "other" for any type without a filter type of its own, and for "".
filter::RequestType filter_request_type(std::string_view resource_type);

// Whether to fail a paused request as blocked by the client. `url` is the
// request's, `source_url` the URL of its tab, `resource_type` the CDP
// "resourceType" and `method` the HTTP method; any may be empty. A request URL
// that does not parse is never blocked; a source URL that does not parse
// leaves rules that depend on the page unmatched.
bool should_block_request(const RequestBlocker& blocker, std::string_view url, std::string_view source_url,
                          std::string_view resource_type, std::string_view method);

}  // namespace vorn
