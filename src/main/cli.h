#pragma once

// The command line: the program's whole configuration, besides CHROME_BIN and
// VORN_PROFILE (which stand in for --chrome and --profile when those are
// absent). Values are handed on unchanged; nothing here looks at the disk.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorn {

struct Args {
  std::optional<std::string> url;  // exactly as typed
  std::vector<std::string> filters;  // in command-line order
  std::optional<std::string> chrome;
  std::optional<std::string> profile;
  std::string agent_socket;
  bool agent_eval = false;
};

// The parser's definition of the command line: identity, arguments, help
// texts and rules. Parsing fills `args`, which must outlive the parser.
std::unique_ptr<CLI::App> build_cli(Args& args);

// What the parser made of a command line: Args, or the text to print (help or
// version on standard output, a refusal on standard error) and the status to
// end the process with (0 after help or version, 2 after a refusal).
struct CliOutcome {
  std::optional<Args> args;
  std::string text;
  bool to_stderr = false;
  int status = 0;
};

// Runs the parser over argv (argv[0] is the program's path, whose file name
// the usage line shows). Never ends the process.
CliOutcome parse_command_line(int argc, const char* const* argv);

// parse_command_line over the process's arguments; when the parser does not
// yield Args, prints its text and ends the process with its status.
Args parse_args(int argc, const char* const* argv);

}  // namespace vorn
