#pragma once

// The reply envelope: every agent request is answered with exactly one
// compact JSON line, {"ok":true,"result":…} or {"error":"…","ok":false}.

#include <string>
#include <string_view>

#include "support/error.h"
#include "support/json.h"

namespace vorn {

// {"ok":true,"result":result}
Json ok_reply(Json result);

// {"error":message,"ok":false} with the error's own top-level message; the
// causes beneath it are for the operator and are not sent.
Json error_reply(Error error);

// {"error":message,"ok":false} with the text unchanged.
Json error_reply_from_string(std::string message);
Json error_reply_from_str(std::string_view message);

// The bytes of one reply on the wire: the compact JSON text and "\n". The
// writer escapes every line break inside strings, so this is one line.
std::string format_reply_line(const Json& reply);

}  // namespace vorn
