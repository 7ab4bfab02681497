/*
 * Finds the browser executable to launch. An explicit path is returned untested; otherwise fixed
 * macOS bundle paths come first, then every PATH directory in order, each tried with every name in
 * kPathNames. The one-argument form reads PATH from the environment and hands it to the
 * two-argument form.
 */
#include "browser/chrome_binary.h"

#include <cstdlib>
#include <string_view>

namespace vorn {

namespace fs = std::filesystem;

namespace {

// Application bundles of a macOS install; they never exist on Linux, where
// the PATH search below finds the browser.
constexpr const char* kBundlePaths[] = {
    "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
    "/Applications/Chromium.app/Contents/MacOS/Chromium",
};

// Within one directory these are tried in this order, so a directory holding both google-chrome
// and chromium yields google-chrome.
constexpr const char* kPathNames[] = {"google-chrome", "google-chrome-stable", "chromium",
                                      "chromium-browser"};

bool is_regular(const fs::path& p) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as not regular instead of
  // throwing.
  return fs::is_regular_file(p, ec);  // follows symbolic links
}

}  // namespace

Result<fs::path> find_chrome_binary(const std::optional<std::string>& explicit_path,
                                    const std::optional<std::string>& path_var) {
  if (explicit_path) return fs::path(*explicit_path);
  for (const char* p : kBundlePaths) {
    if (is_regular(p)) return fs::path(p);
  }
  if (path_var) {
    std::string_view rest = *path_var;
    for (;;) {
      const auto colon = rest.find(':');
      // An empty entry, as in "/usr/bin::/bin", gives an empty dir, so the bare names are looked
      // up relative to the current directory.
      const fs::path dir(rest.substr(0, colon));
      for (const char* name : kPathNames) {
        fs::path candidate = dir / name;
        if (is_regular(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return Error("Chrome or Chromium not found; set CHROME_BIN or use --chrome PATH");
}

Result<fs::path> find_chrome_binary(const std::optional<std::string>& explicit_path) {
  const char* path = std::getenv("PATH");
  return find_chrome_binary(explicit_path,
                            path ? std::optional<std::string>(path) : std::nullopt);
}

}  // namespace vorn
