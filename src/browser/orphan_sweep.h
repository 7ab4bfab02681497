#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One line of `ps axww -o pid=,ppid=,command` that shows an orphaned headless
// browser: its parent is the init process, its command line has " --headless "
// and names a profile directory.
struct OrphanCandidate {
  pid_t pid;
  std::string profile_dir;
  bool operator==(const OrphanCandidate&) const = default;
};

// Picks the orphaned headless browsers out of `ps` output, in line order.
// Pure: whether a profile is ours is decided by is_own_profile_dir.
std::vector<OrphanCandidate> parse_orphaned_browsers(std::string_view ps_output);

// True for a profile directory this program made: a throwaway one (its final
// component begins with "vorn-") or a persistent one holding ".vorn-profile".
bool is_own_profile_dir(const std::filesystem::path& dir);

// Ends headless browsers that an earlier run left orphaned on one of our
// profiles: "kill <pid>" for each, a 250 ms pause, then "kill -9 <pid>".
// Runs the `ps` and `kill` commands and blocks the thread; every failure is
// ignored (a `ps` that cannot run or prints non-UTF-8 skips the sweep).
void sweep_orphaned_browsers();

}  // namespace vorn
