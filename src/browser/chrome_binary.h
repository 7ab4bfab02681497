#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/error.h"

namespace vorn {

// The browser executable to launch. An explicit path (--chrome or CHROME_BIN)
// is returned unchanged without any test. Otherwise the macOS application
// bundles are tried, then each directory of `PATH` in order with the names
// "google-chrome", "google-chrome-stable", "chromium", "chromium-browser";
// the first regular file wins. Whether it is executable is not tested.
Result<std::filesystem::path> find_chrome_binary(const std::optional<std::string>& explicit_path);

// As above with the value of `PATH` given (nullopt: unset), for tests.
Result<std::filesystem::path> find_chrome_binary(const std::optional<std::string>& explicit_path,
                                                 const std::optional<std::string>& path_var);

}  // namespace vorn
