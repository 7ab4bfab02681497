#pragma once

// Unicode-aware text operations on UTF-8 that the agent-facing texts need:
// whitespace collapsing, cutting by characters, lowercasing.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The pieces of `text` between runs of White_Space characters, joined by one
// space: no leading, trailing or repeated whitespace remains.
std::string collapse_white_space(std::string_view text);

// The first `n` Unicode scalar values of `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t n);

// `text` with every character replaced by its full Unicode lowercase mapping
// (U+0130 becomes "i" and a combining dot; a capital sigma always becomes σ).
std::string to_lower_full(std::string_view text);

// Whether `to_lower_full(text)` contains `lowercased` (without building it
// when `text` is ASCII).
bool lowered_contains(std::string_view text, std::string_view lowercased);

}  // namespace vorn
