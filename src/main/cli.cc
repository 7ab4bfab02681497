/*
 * Defines the command line with CLI11 and turns one parse into either Args or a text with an exit
 * status. build_cli binds each option to a field of a caller-owned Args. parse_command_line
 * renames the app after argv[0], parses, and on a ParseError lets CLI11 write its help, version or
 * refusal into string streams rather than the terminal. parse_args is the process-facing wrapper:
 * it prints that text and exits.
 */
#include "main/cli.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

namespace vorn {

namespace {

constexpr const char* kName = "vorn";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kAbout = "Vorn \u2014 a headless browser driven through an agent socket for QA";

constexpr int kRefusedStatus = 2;

// The file name of the program's path, as the usage line shows it.
std::string program_name(int argc, const char* const* argv) {
  // With no usable argv[0], the usage line falls back to the fixed name.
  if (argc < 1 || argv[0] == nullptr) return kName;
  std::string_view path = argv[0];
  // Keeps only what follows the last slash, e.g. "/usr/local/bin/vorn" gives "vorn". A path ending
  // in a slash leaves nothing, so the fixed name is used.
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? std::string(kName) : std::string(path);
}

}  // namespace

std::unique_ptr<CLI::App> build_cli(Args& args) {
  auto app = std::make_unique<CLI::App>(kAbout, kName);
  app->set_version_flag("-V,--version", std::string(kName) + " " + kVersion, "Print version");
  app->set_help_flag("-h,--help", "Print help");

  // Optional values are read into plain strings; presence is taken from the
  // option's count after parsing (see parse_command_line).
  app->add_option("URL", args.url, "Address to open on launch. Omit it to start on about:blank")
      ->type_name("");
  // Each occurrence takes exactly one path. Repeating the option appends paths in command-line
  // order.
  app->add_option("--filters", args.filters,
                  "Network filter list; repeat to add more. Without it nothing is blocked, so QA sees "
                  "exactly what a real user loads")
      ->type_name("PATH")
      ->allow_extra_args(false);
  // When the option is absent, CLI11 takes the value from CHROME_BIN if that variable is set.
  app->add_option("--chrome", args.chrome, "Chrome or Chromium executable (normally autodetected)")
      ->type_name("CHROME")
      ->envname("CHROME_BIN");
  app->add_option("--profile", args.profile,
                  "Persistent Chrome profile directory: logins, cookies and storage survive restarts (one "
                  "live session per profile). Without it every launch gets a fresh throwaway profile")
      ->type_name("PATH")
      ->envname("VORN_PROFILE");
  // The option pointer is kept so that --agent-eval can declare its dependency on it below.
  auto* socket = app->add_option("--agent-socket", args.agent_socket,
                                 "Path for the agent control socket, a Unix socket in a private directory. "
                                 "Sessions are always headless: the socket is the only way to drive the browser")
                     ->type_name("PATH")
                     ->required();
  // Giving the flag twice is refused (Throw), and so is a value form such as --agent-eval=false
  // (disable_flag_override).
  app->add_flag("--agent-eval", args.agent_eval,
                "Allow read-only JavaScript assertions from the private agent socket")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->disable_flag_override()
      ->needs(socket);
  return app;
}

CliOutcome parse_command_line(int argc, const char* const* argv) {
  Args args;
  auto app = build_cli(args);
  app->name(program_name(argc, argv));
  std::ostringstream out, err;
  CliOutcome outcome;
  try {
    std::vector<std::string> words;
    // Index 0 is left out, because the program path is not an argument.
    for (int i = argc - 1; i >= 1; --i) words.emplace_back(argv[i]);  // CLI11 wants them reversed
    app->parse(words);
    outcome.args = std::move(args);
    return outcome;
  } catch (const CLI::ParseError& e) {
    // CLI11's own exit codes must not leak: success (help, version) is 0 and
    // every refusal is 2.
    const bool success = app->exit(e, out, err) == 0;
    outcome.status = success ? 0 : kRefusedStatus;
    outcome.to_stderr = !success;
    outcome.text = success ? out.str() : err.str();
  }
  return outcome;
}

Args parse_args(int argc, const char* const* argv) {
  CliOutcome outcome = parse_command_line(argc, argv);
  if (outcome.args) return std::move(*outcome.args);
  std::fputs(outcome.text.c_str(), outcome.to_stderr ? stderr : stdout);
  std::fflush(nullptr);
  std::exit(outcome.status);
}

}  // namespace vorn
