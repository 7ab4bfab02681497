#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_process.h"
#include "support/async.h"
#include "support/error.h"

namespace vorn {

// How often the browser's "DevToolsActivePort" is looked at.
inline constexpr milliseconds kDevToolsPollInterval{25};
// How long the start-up waits for a usable endpoint after the launch.
inline constexpr milliseconds kDevToolsEndpointLimit{8000};

// Reads "DevToolsActivePort" text: line 1 the port, line 2 the browser's
// WebSocket path. Returns the WebSocket URL, nullopt while the file is still
// incomplete (fewer than two lines, or line 2 not yet a browser path), or
// "invalid Chrome DevTools port" with the reason beneath.
Result<std::optional<std::string>> parse_devtools_active_port(std::string_view text);

// A wait status in words: "exit status: 3", "signal: 9 (SIGKILL)",
// "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_exit_status(int wait_status);

// Polls the browser's "DevToolsActivePort" (the first look at once, then every
// `poll`) until it holds a usable endpoint, and returns the WebSocket URL.
// Fails when the browser exits first or the file is unreadable or invalid.
// Has no limit of its own; suspends only between looks.
awaitable<Result<std::string>> wait_devtools_endpoint(BrowserProcess& browser,
                                                      milliseconds poll = kDevToolsPollInterval);

// wait_devtools_endpoint bounded by `deadline`: past it, "timed out waiting for
// Chrome's DevTools endpoint".
awaitable<Result<std::string>> wait_devtools_endpoint_until(
    BrowserProcess& browser, Deadline deadline, milliseconds poll = kDevToolsPollInterval);

}  // namespace vorn
