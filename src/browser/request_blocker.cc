/*
 * Turns a paused request's CDP fields into a filter::Request and asks the blocker's FilterEngine
 * whether to block it. should_block_request parses the request URL on every call, takes the page's
 * URL fields from parse_page (a per-thread cache of the last source URL) and maps the resource
 * type through filter_request_type. A blocker with zero rules answers false before any parsing.
 */
#include "browser/request_blocker.h"

#include "support/filter/engine.h"
#include "support/url.h"

namespace vorn {

filter::RequestType filter_request_type(std::string_view resource_type) {
  using filter::RequestType;
  struct Entry {
    std::string_view cdp;
    RequestType type;
  };
  // Searched in order with exact, case-sensitive matches: "xhr" and "Other" both fall through to
  // kOther, while "XHR" and "Fetch" share one type.
  static constexpr Entry kTable[] = {
      {"XHR", RequestType::kXmlHttpRequest},
      {"Fetch", RequestType::kXmlHttpRequest},
      {"Font", RequestType::kFont},
      {"Ping", RequestType::kPing},
      {"Image", RequestType::kImage},
      {"Media", RequestType::kMedia},
      {"Script", RequestType::kScript},
      // The tab's own main-frame document never reaches the blocker, so a document is a frame's.
      {"Document", RequestType::kSubdocument},
      {"WebSocket", RequestType::kWebSocket},
      {"Stylesheet", RequestType::kStylesheet},
      {"CSPViolationReport", RequestType::kCspReport},
  };
  for (const Entry& e : kTable)
    if (e.cdp == resource_type) return e.type;
  return RequestType::kOther;
}

namespace {

// A tab's URL is the source of every request its page makes: parse it once
// per page, not once per request.
struct ParsedPage {
  std::string text;
  bool valid = false;
  std::string href;
  std::string host;
};

// Keeps one entry per thread. A call with a different source URL replaces it, so the returned
// reference holds only until the next call on the same thread. An empty source URL on a thread's
// first call equals the default text and is left invalid without parsing.
const ParsedPage& parse_page(std::string_view source_url) {
  thread_local ParsedPage last;
  if (last.text != source_url) {
    last.text.assign(source_url);
    Result<Url> url = parse_url(source_url);
    last.valid = url.ok();
    last.href = url ? url->href : std::string();
    last.host = url ? url->host : std::string();
  }
  return last;
}

}  // namespace

RequestBlocker::RequestBlocker() : engine_(std::make_unique<filter::FilterEngine>()) {}
RequestBlocker::RequestBlocker(filter::FilterEngine engine)
    : engine_(std::make_unique<filter::FilterEngine>(std::move(engine))) {}
RequestBlocker::~RequestBlocker() = default;
RequestBlocker::RequestBlocker(RequestBlocker&&) noexcept = default;
RequestBlocker& RequestBlocker::operator=(RequestBlocker&&) noexcept = default;

RequestBlocker build_block_engine(std::vector<std::string> texts) {
  return RequestBlocker(filter::FilterEngine::from_lists(texts));
}

bool should_block_request(const RequestBlocker& blocker, std::string_view url, std::string_view source_url,
                          std::string_view resource_type, std::string_view method) {
  if (blocker.engine().stats().rules == 0) return false;
  Result<Url> request_url = parse_url(url);
  if (!request_url) return false;
  const ParsedPage& page = parse_page(source_url);
  filter::Request request;
  request.url = request_url->href;
  request.host = request_url->host;
  if (page.valid) {
    request.source_url = page.href;
    request.source_host = page.host;
  }
  request.type = filter_request_type(resource_type);
  request.method = method;
  return blocker.engine().should_block(request);
}

}  // namespace vorn
