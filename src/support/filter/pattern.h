#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::filter {

// Rules are indexed by "tokens": maximal runs of letters and digits. A URL is
// cut into the same runs when checked, so a rule is only tried on URLs that
// contain its token whole.
inline constexpr struct TokenCharTable {
  bool is[256] = {};
  constexpr TokenCharTable() {
    for (int c = 0; c < 256; ++c) is[c] = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  }
} kTokenChars;

inline bool is_token_char(char c) { return kTokenChars.is[static_cast<unsigned char>(c)]; }

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Hash of a lowercase token (or host name). It reads at most the first and
// last eight bytes, so hashing a long token costs no more than a short one;
// tokens up to 16 bytes are hashed whole.
inline uint32_t token_hash(std::string_view t) {
  const size_t n = t.size();
  uint64_t a = 0;
  uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, t.data(), 8);
    std::memcpy(&b, t.data() + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, t.data(), 4);
    std::memcpy(&y, t.data() + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = uint64_t(uint8_t(t[0])) | uint64_t(uint8_t(t[n / 2])) << 8 | uint64_t(uint8_t(t[n - 1])) << 16;
  }
  uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ ((b + n) * 0xC2B2AE3D27D4EB4Full);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Calls `fn(hash, position)` for each token of the lowercase `text`, in order,
// until it returns true; returns whether it did.
template <class F>
bool for_each_token(std::string_view text, F&& fn) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && !is_token_char(text[i])) ++i;
    if (i == n) break;
    const size_t begin = i;
    while (i < n && is_token_char(text[i])) ++i;
    if (fn(token_hash(text.substr(begin, i - begin)), begin)) return true;
  }
  return false;
}

// "^" in a pattern: any character but a letter, a digit or one of "_-.%" (the
// end of the URL matches it too).
inline bool is_separator(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return false;
  return !(is_token_char(c) || c == '_' || c == '-' || c == '.' || c == '%');
}

struct Anchors {
  bool start = false;  // at the start of the URL
  bool host = false;   // at the start of a label of the host
  bool end = false;    // at the end of the URL
};

// The tokens that every URL matching the plain pattern contains whole.
void pattern_tokens(std::string_view pattern, Anchors anchors, std::vector<std::string_view>& out);

// The tokens that every text the regular expression matches contains whole,
// found in its literal runs outside groups; none when it has a top-level "|".
// `out` views into `storage`, which is reused.
void regex_tokens(std::string_view regex, std::string& storage, std::vector<std::string_view>& out);

// Where a piece of a pattern without "*" ends when it is matched at `pos` of
// `text`, or npos.
size_t match_piece_at(std::string_view text, size_t pos, std::string_view piece);

// Whether the plain pattern matches `url` (in the pattern's case). The host
// lies at [host_begin, host_end) of `url`; host_begin == host_end when the URL
// has none, and then host-anchored patterns never match.
bool match_pattern(std::string_view url, std::string_view pattern, Anchors anchors, size_t host_begin, size_t host_end);

}  // namespace vorn::filter
