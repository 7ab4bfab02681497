#pragma once

// Texts are UTF-8. Limits and cuts counted in characters count Unicode scalar
// values, never bytes; white space is the Unicode White_Space property.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The number of Unicode scalar values in `text`; an ill-formed byte sequence
// counts as one (as it would once replaced by U+FFFD).
size_t count_chars(std::string_view text);

// The first `max_chars` scalar values of `text`, with nothing appended. Never
// splits a character; ill-formed sequences count as one character each.
std::string_view truncate_chars(std::string_view text, size_t max_chars);

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The non-empty runs of `text` between white space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vorn
