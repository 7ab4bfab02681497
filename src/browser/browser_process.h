#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "support/error.h"

namespace vorn {

// Whether a launch used a directory we created (removed on release) or one the
// user named with --profile (kept).
enum class BrowserProfileKind { kThrowaway, kPersistent };

// The launched browser. Owns the child process (in a process group of its own)
// and, for a throwaway profile, the profile directory. Destroying it kills the
// group if the browser still runs, reaps the child and removes a throwaway
// profile directory. Move-only.
class BrowserProcess {
 public:
  BrowserProcess(pid_t pid, std::filesystem::path profile_dir, BrowserProfileKind kind);
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  BrowserProcess(const BrowserProcess&) = delete;
  ~BrowserProcess();

  pid_t pid() const { return pid_; }
  const std::filesystem::path& profile_dir() const { return profile_dir_; }
  BrowserProfileKind kind() const { return kind_; }

  // Non-blocking: true once the browser process has ended (it is then reaped).
  bool has_exited();

  // Non-blocking: the wait status (as from waitpid) once the browser process
  // has ended, nullopt while it runs, an error when the query itself fails.
  // Once the process has ended the answer stays the same.
  Result<std::optional<int>> exit_status();

 private:
  pid_t pid_;
  std::filesystem::path profile_dir_;
  BrowserProfileKind kind_;
  std::optional<int> wait_status_;  // set once reaped
};

}  // namespace vorn
