#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

// The path of the built vorn binary and of the fixtures directory.
std::string vorn_binary();
std::string fixtures_dir();

// A vorn child process started exactly as a user would, with its standard
// output and error captured to files.
class VornProcess {
 public:
  // `env` entries override (or, with nullopt, remove) variables of our environment.
  VornProcess(const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env = {});
  ~VornProcess();  // kills the process if it still runs
  VornProcess(const VornProcess&) = delete;
  VornProcess& operator=(const VornProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send_signal(int sig);

  // Waits for the exit. Returns the exit status (128+signal when killed by a
  // signal), or nullopt when `limit` passed first.
  std::optional<int> wait(std::chrono::milliseconds limit);

  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string dir_;
};

// Runs vorn to completion (at most `limit`) and returns {status, stderr}.
struct VornRun {
  int status = -1;  // -1: did not end in time (it is then killed)
  std::string out;
  std::string err;
};
VornRun run_vorn(const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env = {},
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// A fresh private (0700) temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vorn::test
