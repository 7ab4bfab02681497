#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace vorn {

// Turns an address as a person types it ("example.com", "localhost:8080",
// " HTTP://Example.COM ") into the http or https URL to open, serialized as the
// browser will show it. "about:blank" passes unchanged; text without a scheme
// gets "https://". Fails with a message meant for the agent:
// "Enter a website URL without spaces", "Only http:// and https:// URLs are
// supported" or "Enter a valid website URL" (the parser's reason beneath it).
// Pure: no I/O.
Result<std::string> normalize_url(std::string_view text);

}  // namespace vorn
