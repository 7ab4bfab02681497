#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// One code point read from UTF-8 text. A malformed sequence reads as U+FFFD
// spanning one byte, so a scan always moves forward.
struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the text
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point starting at byte `pos` (< text.size()).
CodePoint decode_utf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);

// `text` with every malformed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace vorn
