#include "e2e/support/browser_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdlib.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace vorn::test {

namespace {

struct ProcStat {
  char state = 0;
  pid_t pgrp = 0;
};

std::optional<ProcStat> read_stat(const std::string& pid) {
  // Plain reads: a process may vanish while its file is read.
  const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buf, static_cast<size_t>(n));
  // The last ')' ends the command name, even when the name contains ')'.
  const auto paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  // The fields after the name are state, ppid and pgrp; ppid is read only to reach pgrp.
  std::istringstream rest(text.substr(paren + 1));
  ProcStat st;
  pid_t ppid;
  rest >> st.state >> ppid >> st.pgrp;
  if (!rest) return std::nullopt;
  return st;
}

// Zombie (Z) and dead (X) processes count as gone, even while their /proc entry remains.
bool live(char state) { return state != 'Z' && state != 'X'; }

}  // namespace

std::string fake_browser() { return std::string(VORN_TEST_TOOLS) + "/fake_browser"; }

bool process_running(pid_t pid) {
  auto st = read_stat(std::to_string(pid));
  return st && live(st->state);
}

bool group_running(pid_t pgid) {
  DIR* d = opendir("/proc");
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    // Non-numeric /proc entries are not processes.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    auto st = read_stat(e->d_name);
    if (st && st->pgrp == pgid && live(st->state)) found = true;
  }
  closedir(d);
  return found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // There is one last check at the deadline, so a condition that turns true during the final
    // sleep still counts as success.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The previous value, if any, is kept so that the destructor can restore it.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  // With no previous value, the variable is unset again rather than left set.
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace vorn::test
