#pragma once

#include <string_view>

namespace vorn::filter {

// The part of `host` (lowercase) that one party controls, by the Public Suffix
// List built into libpsl: "news.example.co.uk" -> "example.co.uk". An IP
// address, a public suffix itself or an unknown name is its own domain.
// The result views into `host`.
std::string_view registrable_domain(std::string_view host);

}  // namespace vorn::filter
