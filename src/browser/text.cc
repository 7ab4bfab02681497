/*
 * Text helpers for input from files and the browser: UTF-8 validation that decodes one sequence at
 * a time, strict 32-bit integer parsing, and whole-file reading that rejects content that is not
 * UTF-8.
 */
#include "browser/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "support/utf8.h"

namespace vorn {

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::optional<int32_t> parse_i32(std::string_view s) {
  // std::from_chars accepts a leading '-' but not '+', so '+' is dropped here, and "+-5" is
  // refused rather than read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text or overflow fails, so "12a" and "2147483648" both give nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<std::string> read_text_file(const std::filesystem::path& path, bool* not_found) {
  if (not_found) *not_found = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (not_found) *not_found = (err == ENOENT);
    return Error(std::strerror(err));
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Error(std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return Error("file does not contain valid UTF-8");
  return text;
}

}  // namespace vorn
