/*
 * Turns the browser's DevToolsActivePort file into a WebSocket URL, and waits for that file while
 * watching the browser process. wait_devtools_endpoint loops over three steps: check whether the
 * browser exited, read and parse the file, then sleep for `poll`. wait_devtools_endpoint_until
 * wraps that loop in with_deadline and turns the deadline outcome into a timeout error.
 */
#include "browser/devtools_endpoint.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <vector>

#include "browser/text.h"

namespace vorn {

namespace {

constexpr std::string_view kBrowserPathPrefix = "/devtools/browser/";

// Lines end at a line feed, dropping a carriage return before it; a final
// line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      // A last line without a line feed keeps any trailing carriage return.
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// An unsigned 16-bit decimal: an optional "+", then digits only.
Result<unsigned> parse_port(std::string_view s) {
  if (s.empty()) return Error("empty port number");
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return Error("invalid digit in port number");
  unsigned value = 0;
  bool too_large = false;
  for (char c : s) {
    if (c < '0' || c > '9') return Error("invalid digit in port number");
    if (!too_large) {
      // Accumulation stops once the value passes 65535, so it cannot wrap. Later characters are
      // still checked, so "99999x" reports the bad digit rather than the size.
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) too_large = true;
    }
  }
  if (too_large) return Error("port number too large");
  return value;
}

}  // namespace

Result<std::optional<std::string>> parse_devtools_active_port(std::string_view text) {
  const auto lines = split_lines(text);
  // Fewer than two lines means the browser has not finished writing the file, so the caller looks
  // again.
  if (lines.size() < 2) return std::optional<std::string>();
  auto port = parse_port(lines[0]);
  if (!port) return Error("invalid Chrome DevTools port").caused_by(std::move(port).error());
  const std::string_view path = lines[1];
  if (path.size() < kBrowserPathPrefix.size() || !path.starts_with(kBrowserPathPrefix)) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>("ws://127.0.0.1:" + std::to_string(*port) + std::string(path));
}

std::string describe_exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string words = "signal: " + std::to_string(sig);
    // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown signal, in
    // which case no name is added.
    if (const char* name = ::sigabbrev_np(sig)) words += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(wait_status)) words += " (core dumped)";
    return words;
  }
  return "wait status: " + std::to_string(wait_status);
}

awaitable<Result<std::string>> wait_devtools_endpoint(BrowserProcess& browser, milliseconds poll) {
  const auto file = browser.profile_dir() / "DevToolsActivePort";
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto status = browser.exit_status();
    // The exit check comes before each read, so a browser that has died is reported even if a file
    // from an earlier start is still present.
    if (!status) co_return std::move(status).error();
    if (status->has_value()) {
      std::string message = "Chrome exited before starting DevTools (" + describe_exit_status(**status) + ")";
      if (browser.kind() == BrowserProfileKind::kPersistent) {
        message +=
            "; a persistent profile is held by one live session — close the other one or use another "
            "--profile";
      }
      co_return Error(std::move(message));
    }

    bool not_found = false;
    // A missing file only means the browser has not written it yet; any other read failure ends
    // the wait.
    auto text = read_text_file(file, &not_found);
    if (text) {
      auto url = parse_devtools_active_port(*text);
      if (!url) co_return std::move(url).error();
      if (url->has_value()) co_return std::move(**url);
    } else if (!not_found) {
      co_return Error("could not read DevToolsActivePort").caused_by(std::move(text).error());
    }

    timer.expires_after(poll);
    auto [ec] = co_await timer.async_wait(use_nothrow);
    if (ec) co_return Error("waiting for Chrome's DevTools endpoint was cancelled");
  }
}

awaitable<Result<std::string>> wait_devtools_endpoint_until(BrowserProcess& browser, Deadline deadline,
                                                            milliseconds poll) {
  auto url = co_await with_deadline(wait_devtools_endpoint(browser, poll), deadline);
  // An empty outcome from with_deadline means the deadline came first; an error from the loop
  // itself passes through unchanged.
  if (!url) co_return Error("timed out waiting for Chrome's DevTools endpoint");
  co_return std::move(*url);
}

}  // namespace vorn
