/*
 * Finds and ends headless browsers left running by earlier runs. sweep_orphaned_browsers lists
 * processes with ps, and parse_orphaned_browsers keeps those whose parent is process 1 and whose
 * command carries --headless and --user-data-dir. is_own_profile_dir then keeps only profiles
 * named "vorn-…" or holding a ".vorn-profile" marker. Each survivor gets kill's default signal,
 * then SIGKILL after 250 ms. If the listing cannot be run or is not UTF-8, the sweep is skipped.
 */
#include "browser/orphan_sweep.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <thread>

#include "browser/text.h"

extern char** environ;

namespace vorn {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

// Expects "pid ppid command" with the ids padded by spaces. For example, " 4242 1 /opt/chrome
// --headless --user-data-dir=/tmp/vorn-ab --x" gives pid 4242 and "/tmp/vorn-ab".
std::optional<OrphanCandidate> parse_line(std::string_view line) {
  line = trim_start(line);
  auto space = line.find(' ');
  auto pid = parse_i32(trim(line.substr(0, space)));
  if (!pid || space == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_start(line.substr(space + 1));
  space = rest.find(' ');
  // The parent id must be exactly "1", the id a process is reparented to once its launcher is
  // gone.
  if (space == std::string_view::npos || trim(rest.substr(0, space)) != "1") return std::nullopt;
  std::string_view command = rest.substr(space + 1);
  // The spaces on both sides mean --headless must be neither the first nor the last word of the
  // command.
  if (command.find(" --headless ") == std::string_view::npos) return std::nullopt;

  constexpr std::string_view kDirSwitch = " --user-data-dir=";
  auto at = command.find(kDirSwitch);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = command.substr(at + kDirSwitch.size());
  // The text is cut at a second --user-data-dir, so only the first one's value counts. That value
  // then ends at its first whitespace.
  piece = piece.substr(0, piece.find(kDirSwitch));
  piece = trim_start(piece);
  size_t end = 0;
  while (end < piece.size() && !is_space(piece[end])) ++end;
  if (end == 0) return std::nullopt;
  return OrphanCandidate{*pid, std::string(piece.substr(0, end))};
}

// Runs a command found on PATH with null streams, or with its standard output
// captured when `out` is given. Returns false when it could not run.
bool run_command(const std::vector<std::string>& args, std::string* out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // The pipe is made only when output is captured; otherwise stdout goes to /dev/null.
  if (out && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out) posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Our own descriptors (the agent socket among them) stay with us.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its copy of the write end so the read loop below sees end-of-file once the
  // child closes its own.
  if (out) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (out) ::close(pipe_fds[0]);
    return false;
  }
  if (out) {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  int status = 0;
  // The child is reaped but its exit status is ignored, so true means only that the command ran.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

std::vector<OrphanCandidate> parse_orphaned_browsers(std::string_view ps_output) {
  std::vector<OrphanCandidate> found;
  while (!ps_output.empty()) {
    auto nl = ps_output.find('\n');
    std::string_view line = ps_output.substr(0, nl);
    ps_output = nl == std::string_view::npos ? std::string_view() : ps_output.substr(nl + 1);
    // A carriage return is dropped only from lines that were ended by a line feed.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto c = parse_line(line)) found.push_back(std::move(*c));
  }
  return found;
}

bool is_own_profile_dir(const fs::path& dir) {
  // "/tmp/vorn-x/" names the same directory as "/tmp/vorn-x".
  std::string text = dir.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = fs::path(text).filename().string();
  // Either test suffices: the name starts with "vorn-", or the directory holds a regular file
  // ".vorn-profile".
  if (is_valid_utf8(name) && name.size() >= 5 && name.starts_with("vorn-")) return true;
  std::error_code ec;
  return fs::is_regular_file(dir / ".vorn-profile", ec);
}

void sweep_orphaned_browsers() {
  std::string listing;
  if (!run_command({"ps", "axww", "-o", "pid=,ppid=,command"}, &listing)) return;
  // Output that is not valid UTF-8 skips the whole sweep rather than being parsed.
  if (!is_valid_utf8(listing)) return;
  std::vector<std::string> pids;
  for (const auto& c : parse_orphaned_browsers(listing)) {
    // `kill` reads an id of 0 or below as a process group (ours, or all);
    // `ps` never prints one, so such a line cannot be a browser.
    if (c.pid > 0 && is_own_profile_dir(c.profile_dir)) pids.push_back(std::to_string(c.pid));
  }
  if (pids.empty()) return;
  for (const auto& pid : pids) run_command({"kill", pid}, nullptr);
  // The pause gives the first signal time to work. The second kill for a pid that is already gone
  // just fails, which run_command does not report.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  for (const auto& pid : pids) run_command({"kill", "-9", pid}, nullptr);
}

}  // namespace vorn
