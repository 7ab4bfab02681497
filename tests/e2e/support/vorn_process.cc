/*
 * Starts the vorn binary as a child with posix_spawn, giving it the current environment with
 * overrides applied, /dev/null as input, and files in a private temporary directory for output and
 * error. wait() polls waitpid and caches the result in status_; send_signal and the destructor
 * check it so a reaped pid is never signalled. The destructor kills and reaps a child still
 * running, then deletes the directory. run_vorn spawns, waits, and reads both files before that
 * destructor runs.
 */
#include "e2e/support/vorn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorn::test {

namespace fs = std::filesystem;

std::string vorn_binary() { return VORN_BINARY; }
std::string fixtures_dir() { return VORN_FIXTURES; }

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string make_temp_dir(const char* prefix) {
  // mkdtemp replaces the six trailing X in place and creates the directory with mode 0700.
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace

TempDir::TempDir() : path_(make_temp_dir("vorn-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

VornProcess::VornProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env)
    : dir_(make_temp_dir("vorn-run-")) {
  // Overrides then replace or erase entries by name; entries without '=' are dropped.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) vars[k] = *v;
    else vars.erase(k);
  }
  // envp and argv hold pointers into these strings, so they must stay alive and unresized until
  // posix_spawn returns.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings = {vorn_binary()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // These opens run in the child before exec, replacing descriptors 0, 1 and 2.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn reports failure through its return value, not errno.
  if (rc != 0) throw std::runtime_error("could not start vorn");
}

VornProcess::~VornProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void VornProcess::send_signal(int sig) {
  if (!status_) kill(pid_, sig);
}

std::optional<int> VornProcess::wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A death by signal 9 gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    // Tested after one waitpid, so a zero limit still collects a child that has already exited.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string VornProcess::out() const { return read_file(dir_ + "/out"); }
std::string VornProcess::err() const { return read_file(dir_ + "/err"); }

VornRun run_vorn(const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env,
                 std::chrono::milliseconds limit) {
  VornProcess p(args, env);
  VornRun r;
  auto st = p.wait(limit);
  // On timeout the status is -1; the files are read first, then p's destructor kills and reaps the
  // child.
  r.status = st ? *st : -1;
  r.out = p.out();
  r.err = p.err();
  return r;
}

}  // namespace vorn::test
