#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The byte sets a URL component percent-encodes, as browsers apply them. Every
// set holds the C0 controls and all bytes above 0x7E, so UTF-8 text is encoded
// byte by byte.
enum class EncodeSet {
  kC0Control,    // opaque paths and opaque hosts
  kFragment,     // adds space " < > `
  kQuery,        // adds space " # < > ', for every scheme as in Chromium
  kPath,         // query's set and ? ^ ` { } |
  kUserinfo,     // path's set and / : ; = @ [ \ ] '
};

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c`, as "%XX" (upper-case hex) when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set);

// Appends `text` with every byte in `set` percent-encoded.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Replaces each "%XX" (hex, either case) with its byte; any other '%' stays.
std::string percent_decode(std::string_view text);

}  // namespace vorn
