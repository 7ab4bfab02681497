#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vorn {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// A signed 32-bit decimal integer: an optional sign, then digits only.
std::optional<int32_t> parse_i32(std::string_view text);

// Reads a whole file that must hold UTF-8 text. The error is the system's
// reason (or that the content is not UTF-8), with no message of its own, so
// callers put their own message above it. `not_found` is set when the file
// does not exist, for callers that treat that case apart.
Result<std::string> read_text_file(const std::filesystem::path& path, bool* not_found = nullptr);

}  // namespace vorn
