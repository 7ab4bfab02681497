#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace vorn {

// Parses the host text of a URL (between the "//" or userinfo and the port or
// path) and returns it serialized: for a special scheme a lower-case ASCII
// domain (international labels through UTS 46, percent-escapes decoded first),
// a dotted IPv4 address, or a bracketed, compressed IPv6 address; for any other
// scheme a bracketed IPv6 address or the text itself with controls and
// non-ASCII bytes percent-encoded. `input` must not be empty for a special
// scheme. The error's message is a short, plain reason.
Result<std::string> parse_host(std::string_view input, bool special);

}  // namespace vorn
