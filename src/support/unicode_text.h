#pragma once

// Whitespace collapsing and lowercasing of UTF-8 text (White_Space and the
// other text rules are in support/text.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// The pieces of `text` between runs of White_Space characters, joined by one
// space: no leading, trailing or repeated whitespace remains.
std::string collapse_white_space(std::string_view text);

// `text` with every character replaced by its full Unicode lowercase mapping
// (U+0130 becomes "i" and a combining dot; a capital sigma always becomes σ).
std::string to_lower_full(std::string_view text);

// Whether `to_lower_full(text)` contains `lowercased` (without building it
// when `text` is ASCII).
bool lowered_contains(std::string_view text, std::string_view lowercased);

}  // namespace vorn
