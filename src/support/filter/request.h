#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::filter {

// The kinds of request a rule's type options name. Only some of them are ever
// asked about (see kRequestTypes); the rest exist so rules naming them parse.
enum class RequestType : uint8_t {
  kOther,
  kScript,
  kImage,
  kStylesheet,
  kObject,
  kXmlHttpRequest,
  kSubdocument,
  kPing,
  kMedia,
  kFont,
  kWebSocket,
  kCspReport,
  kDocument,  // a whole page; only exception rules use it, to allow a page
  kPopup,
};

using TypeMask = uint16_t;

constexpr TypeMask type_bit(RequestType t) { return TypeMask(1u << static_cast<unsigned>(t)); }

// The types a request can have; a rule without type options applies to all of them.
constexpr TypeMask kRequestTypes = TypeMask((1u << static_cast<unsigned>(RequestType::kDocument)) - 1);

// One request to check. The views need only live for the duration of the check.
struct Request {
  std::string_view url;          // the request URL, serialized, in any case
  std::string_view host;         // its host, lowercase ASCII; empty when it has none
  std::string_view source_url;   // URL of the page the request belongs to; empty when none
  std::string_view source_host;  // that page's host, lowercase; empty when there is no page
  RequestType type = RequestType::kOther;
  std::string_view method;  // "GET", "POST", … in any case; empty when unknown
};

}  // namespace vorn::filter
