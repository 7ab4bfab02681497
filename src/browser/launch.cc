#include "browser/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "browser/orphan_sweep.h"
#include "browser/profile.h"

extern char** environ;

namespace vorn {

namespace fs = std::filesystem;

namespace {

// A name without a slash is looked up on PATH, as a shell would.
std::string resolve_executable(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  if (!path) return name;
  std::string_view rest = path;
  for (;;) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return name;
}

void close_from(int first, int limit) {
  if (first > limit) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(limit), 0) == 0) return;
  for (int fd = first; fd <= limit; ++fd) ::close(fd);
}

// Starts the browser and returns its pid once exec has succeeded; an exec
// failure comes back through a close-on-exec pipe as the child's errno.
Result<pid_t> spawn_browser(const std::string& exe, const std::vector<std::string>& args) {
  const std::string path = resolve_executable(exe);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  // The write end must sit above the standard streams the child replaces.
  if (report[1] < 3) {
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    ::close(report[1]);
    if (moved < 0) {
      ::close(report[0]);
      return Error(std::strerror(errno));
    }
    report[1] = moved;
  }
  rlimit files{};
  const int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(files.rlim_cur) - 1
                         : 65535;
  const pid_t parent = ::getpid();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigset_t no_signals;
  sigemptyset(&no_signals);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Child: async-signal-safe calls only until exec.
    ::setpgid(0, 0);  // our own group, so release can end every helper
    // A vorn that dies without releasing the browser must not leave it
    // running. (The signal follows the forking thread; vorn has one.)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::sigaction(SIGPIPE, &default_action, nullptr);  // we ignore it; exec keeps that
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    int err = 0;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) {
      err = errno;
    } else {
      for (int fd = 0; fd < 3; ++fd) {
        if (null_fd != fd && ::dup2(null_fd, fd) < 0) err = errno;
      }
      if (null_fd > 2) ::close(null_fd);
    }
    if (err == 0) {
      // None of our descriptors may reach the browser: it would keep the
      // agent socket and our pipes open.
      close_from(3, report[1] - 1);
      close_from(report[1] + 1, max_fd);
      ::execve(path.c_str(), argv.data(), environ);
      err = errno;
    }
    while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int fork_errno = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Error(std::strerror(fork_errno));
  }
  ::setpgid(pid, pid);  // also from here, so the group exists whoever runs first
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error(std::strerror(child_errno));
  }
  return pid;
}

}  // namespace

std::vector<std::string> chrome_arguments(const fs::path& profile_dir, bool as_root) {
  std::vector<std::string> args = {
      "--headless",
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-extensions",
      "--user-data-dir=" + profile_dir.string(),
  };
  if (as_root) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

Result<BrowserProcess> launch_chrome(const fs::path& chrome,
                                     const std::optional<fs::path>& profile) {
  sweep_orphaned_browsers();

  fs::path dir;
  BrowserProfileKind kind;
  if (profile) {
    if (auto ready = prepare_persistent_profile(*profile); !ready) return std::move(ready).error();
    dir = *profile;
    kind = BrowserProfileKind::kPersistent;
  } else {
    auto made = create_throwaway_profile();
    if (!made) return std::move(made).error();
    dir = std::move(*made);
    kind = BrowserProfileKind::kThrowaway;
  }

  auto pid = spawn_browser(chrome.string(), chrome_arguments(dir, ::geteuid() == 0));
  if (!pid) {
    if (kind == BrowserProfileKind::kThrowaway) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    return Error("could not launch " + chrome.string()).caused_by(std::move(pid).error());
  }
  return BrowserProcess(*pid, std::move(dir), kind);
}

}  // namespace vorn
