#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_process.h"
#include "support/error.h"

namespace vorn {

// The browser's command-line switches after the program name. Port 0 lets the
// browser pick its DevTools port and announce it in "DevToolsActivePort".
// `as_root` adds "--no-sandbox" before "about:blank": Chromium refuses to
// start as root with its sandbox on.
std::vector<std::string> chrome_arguments(const std::filesystem::path& profile_dir, bool as_root);

// Ends orphaned browsers of earlier runs, readies the profile (the persistent
// one at `profile`, or a fresh throwaway one) and starts the browser headless
// with its standard streams on /dev/null, in a process group of its own,
// holding none of our descriptors and killed if we die. Blocks the thread.
// On failure a throwaway profile is removed again.
Result<BrowserProcess> launch_chrome(const std::filesystem::path& chrome,
                                     const std::optional<std::filesystem::path>& profile);

}  // namespace vorn
