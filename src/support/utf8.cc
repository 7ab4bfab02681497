/*
 * Repairs text by copying each well-formed UTF-8 sequence unchanged and writing one U+FFFD for
 * each ill-formed span.
 */
#include "support/utf8.h"

namespace vorn::utf8 {

std::string replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    if (d.valid) out.append(text.substr(pos, d.length));
    else append(out, 0xFFFD);
    pos += d.length;
  }
  return out;
}

}  // namespace vorn::utf8
