#include "browser/profile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "browser/text.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// The pid a "SingletonLock" link ("<host>-<pid>") names when that process is
// alive. Anything unreadable or unparsable counts as no owner.
std::optional<pid_t> live_lock_owner(const fs::path& dir) {
  const std::string link = (dir / "SingletonLock").string();
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n < 0) return std::nullopt;
  std::string_view text(target, static_cast<size_t>(n));
  if (auto dash = text.rfind('-'); dash != std::string_view::npos) text.remove_prefix(dash + 1);
  auto pid = parse_i32(text);
  // kill() with 0 or a negative id would probe a whole process group (ours,
  // for 0), which says nothing about the lock's owner.
  if (!pid || *pid <= 0) return std::nullopt;
  if (::kill(*pid, 0) != 0) return std::nullopt;
  return *pid;
}

}  // namespace

Status prepare_persistent_profile(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error("could not create profile directory " + dir.string()).caused_by(ec);

  if (auto owner = live_lock_owner(dir)) {
    return Error("profile " + dir.string() + " is already in use by a running Chrome (pid " +
                 std::to_string(*owner) + ");");
  }

  const fs::path marker = dir / ".vorn-profile";
  if (!fs::is_regular_file(marker, ec)) {
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      return Error("could not mark profile directory " + dir.string()).caused_by(std::strerror(errno));
    }
    ::close(fd);
  }

  fs::remove(dir / "DevToolsActivePort", ec);  // usually there is none
  return ok_status();
}

Result<fs::path> create_throwaway_profile() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return Error(ec.message());
  std::string name = (tmp / "vorn-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return Error(std::strerror(errno));
  return fs::path(name);
}

}  // namespace vorn
