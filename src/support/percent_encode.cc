/*
 * Percent-encodes bytes for a chosen URL component set and decodes "%XX" runs. in_encode_set
 * decides membership, the append overloads write either the byte itself or its upper-case "%XX"
 * form, and percent_decode reverses the encoding while copying malformed escapes unchanged.
 */
#include "support/percent_encode.h"

#include <string_view>

namespace vorn {
namespace {

bool in_any(unsigned char c, std::string_view bytes) { return bytes.find(static_cast<char>(c)) != bytes.npos; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Bytes below 0x20 and from 0x7F up, DEL included, are encoded in every set; the switch adds
  // only printable ASCII.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return in_any(c, " \"<>`");
    case EncodeSet::kQuery:
      return in_any(c, " \"#<>'");
    case EncodeSet::kPath:
      // '|' goes beyond the standard's path set: Chromium encodes it, and a
      // URL we hand the browser should come back from it byte for byte.
      return in_any(c, " \"#<>?^`{}|");
    case EncodeSet::kUserinfo:
      // Likewise '\'' for Chromium.
      return in_any(c, " \"#<>?^`{}|/:;=@[\\]'");
  }
  // Reached only for a value outside the enum, which then encodes every byte.
  return true;
}

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // High nibble, then low: 0xE9 becomes "%E9".
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // `i + 2 < size` ensures both digits exist, so "%41" gives 'A', while a trailing "%4" or "%zz"
    // is copied as is; decoded bytes are not rescanned, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vorn
