// A stand-in for the browser executable, for faults real Chromium will not
// produce on demand. It takes the browser's switches and acts as the
// environment says:
//   VORN_FAKE_BROWSER=exit:<n>        exit at once with status n
//   VORN_FAKE_BROWSER=signal:<n>      die by signal n
//   VORN_FAKE_BROWSER=silent          never write DevToolsActivePort
//   VORN_FAKE_BROWSER=write:<text>    write <text> ("\n", "\r" escapes) as
//                                     DevToolsActivePort, then stay
//   VORN_FAKE_BROWSER=partial:<ms>    write the port line only, the browser
//                                     path <ms> later
//   VORN_FAKE_BROWSER=helper          write a good file and start a helper in
//                                     the same process group that keeps
//                                     creating files in the profile (its
//                                     command line is "--keep-writing <dir>",
//                                     which no orphan sweep takes for a browser)
//   VORN_FAKE_BROWSER_RECORD=<file>   first write there the arguments (one a
//                                     line), then "pid <n>", "started <ns>" (the
//                                     monotonic clock), "pgid-is-pid <0|1>",
//                                     then "fd <n> <target>" for each open
//                                     descriptor
// "Staying" means sleeping up to 60 s; the launcher kills it long before.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string profile_dir(int argc, char** argv) {
  const std::string prefix = "--user-data-dir=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return ".";
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'r')) {
      out += s[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void record(const char* file, int argc, char** argv) {
  std::vector<std::string> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target);
      fds.push_back(std::string(e->d_name) + " " + std::string(target, n > 0 ? n : 0));
    }
    closedir(d);
  }
  std::ofstream out(file);
  for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  out << "pid " << getpid() << '\n';
  out << "started "
      << std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count()
      << '\n';
  out << "pgid-is-pid " << (getpgrp() == getpid() ? 1 : 0) << '\n';
  for (const auto& fd : fds) out << "fd " << fd << '\n';
}

[[noreturn]] void stay() {
  for (int i = 0; i < 600; ++i) usleep(100 * 1000);
  std::exit(0);
}

constexpr const char* kGoodFile = "4321\n/devtools/browser/fake-browser\n";

}  // namespace

[[noreturn]] void keep_writing(const std::string& dir) {
  for (long i = 0; i < 600000; ++i) {
    write_file(dir + "/helper-" + std::to_string(i % 50), "x");
    usleep(100);
  }
  std::exit(0);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--keep-writing") keep_writing(argv[2]);
  const std::string dir = profile_dir(argc, argv);
  if (const char* file = std::getenv("VORN_FAKE_BROWSER_RECORD")) record(file, argc, argv);
  const char* env = std::getenv("VORN_FAKE_BROWSER");
  const std::string mode = env ? env : "silent";
  const std::string port_file = dir + "/DevToolsActivePort";

  if (mode.rfind("exit:", 0) == 0) return std::atoi(mode.c_str() + 5);
  if (mode.rfind("signal:", 0) == 0) {
    const int sig = std::atoi(mode.c_str() + 7);
    signal(sig, SIG_DFL);
    raise(sig);
    return 99;
  }
  if (mode.rfind("write:", 0) == 0) {
    write_file(port_file, unescape(mode.substr(6)));
    stay();
  }
  if (mode.rfind("partial:", 0) == 0) {
    write_file(port_file, "4321\n");
    usleep(static_cast<useconds_t>(std::atoi(mode.c_str() + 8)) * 1000);
    write_file(port_file, kGoodFile);
    stay();
  }
  if (mode == "helper") {
    if (fork() == 0) {
      // Outlives the main process and keeps the profile busy, as a browser's
      // helpers do for a moment after it dies.
      execl("/proc/self/exe", "fake_browser", "--keep-writing", dir.c_str(), nullptr);
      _exit(127);
    }
    write_file(port_file, kGoodFile);
    stay();
  }
  stay();
}
