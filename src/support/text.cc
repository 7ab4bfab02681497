/*
 * Counts, cuts, trims and splits UTF-8 text by character. An ASCII byte steps one position and any
 * other lead byte steps by the length utf8::decode reports, so a multi-byte character is never
 * split. The trimming and splitting functions test positions through white_space_at and
 * white_space_before, which count a sequence as white space only when it decodes validly to a
 * White_Space scalar.
 */
#include "support/text.h"

#include "support/utf8.h"

namespace vorn {

// The loop counts steps, not bytes: "aé" is three bytes, stepped as 1 and then 2, so the count is
// 2.
size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : utf8::decode(text, i).length;
  }
  return count;
}

std::string_view truncate_chars(std::string_view text, size_t max_chars) {
  size_t i = 0;
  // The loop stops after max_chars steps or at the end of the text, so i always lands on a step
  // boundary; with max_chars 0 the result is empty.
  for (size_t count = 0; i < text.size() && count < max_chars; ++count) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : utf8::decode(text, i).length;
  }
  return text.substr(0, i);
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The white space that starts at `i`, in bytes (0 when there is none).
size_t white_space_at(std::string_view text, size_t i) {
  const auto d = utf8::decode(text, i);
  return d.valid && is_white_space(d.scalar) ? d.length : 0;
}

// The white space that ends at `end`, in bytes (0 when there is none).
size_t white_space_before(std::string_view text, size_t end) {
  // Step back over continuation bytes to the start of the last character.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // Only a valid sequence that ends exactly at `end` counts, so a stray continuation byte or a
  // truncated character gives 0 and stops the trimming.
  const auto d = utf8::decode(text, start);
  return d.valid && start + d.length == end && is_white_space(d.scalar) ? d.length : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const size_t n = white_space_at(text.substr(0, end), begin);
    if (n == 0) break;
    begin += n;
  }
  // Stopping at `begin` means text that is all white space comes out empty, with nothing trimmed
  // twice.
  while (end > begin) {
    const size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, word_start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const size_t n = white_space_at(text, i);
    if (n > 0) {
      if (in_word) words.push_back(text.substr(word_start, i - word_start));
      in_word = false;
      i += n;
    } else {
      if (!in_word) word_start = i;
      in_word = true;
      // Other characters, ill-formed ones included, advance by their decoded length and stay in
      // the current word.
      i += utf8::decode(text, i).length;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace vorn
