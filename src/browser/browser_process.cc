#include "browser/browser_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vorn {

namespace fs = std::filesystem;

namespace {

// The browser's helpers were killed with its group, but one may still finish
// a write into the profile while the removal walks it; a few retries outlast
// that.
constexpr int kRemoveAttempts = 50;
constexpr auto kRemoveRetryPause = std::chrono::milliseconds(20);

void remove_profile_dir(const fs::path& dir) {
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) return;
    std::this_thread::sleep_for(kRemoveRetryPause);
  }
}

}  // namespace

BrowserProcess::BrowserProcess(pid_t pid, fs::path profile_dir, BrowserProfileKind kind)
    : pid_(pid), profile_dir_(std::move(profile_dir)), kind_(kind) {}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(other.pid_),
      profile_dir_(std::move(other.profile_dir_)),
      kind_(other.kind_),
      wait_status_(other.wait_status_) {
  other.pid_ = -1;
}

Result<std::optional<int>> BrowserProcess::exit_status() {
  if (wait_status_) return wait_status_;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Error(std::strerror(errno));
  if (info.si_pid == 0) return std::optional<int>();  // still running
  // The browser has ended but is not reaped yet, so its pid still names its
  // process group and no stranger can hold that id: end the helpers it left
  // behind (they would go on writing into the profile), then reap it.
  ::killpg(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  wait_status_ = status;
  return wait_status_;
}

bool BrowserProcess::has_exited() {
  auto status = exit_status();
  return status.ok() && status->has_value();
}

BrowserProcess::~BrowserProcess() {
  if (pid_ <= 0) return;  // moved from
  // The whole group goes, not only the main process: helpers left running
  // would keep writing into the profile. A browser that already ended gets no
  // signal (its helpers were ended when its exit was noticed).
  if (!has_exited()) {
    ::killpg(pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it never got its own group
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (kind_ == BrowserProfileKind::kThrowaway) remove_profile_dir(profile_dir_);
}

}  // namespace vorn
