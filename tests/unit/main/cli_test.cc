/*
 * Checks parse_command_line through a wrapper that puts an executable path in argv[0] ahead of the
 * given words. Each outcome holds either parsed args, or text with an exit status and a flag for
 * standard error. The Env guard sets or clears CHROME_BIN and VORN_PROFILE for one test and unsets
 * both when it ends. That keeps the environment fallbacks for --chrome and --profile from leaking
 * between tests.
 */
#include "main/cli.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Sets or clears the two environment variables for one test.
class Env {
 public:
  // A null value unsets the variable, so a test can be sure it is absent.
  Env(const char* chrome_bin, const char* vorn_profile) {
    set("CHROME_BIN", chrome_bin);
    set("VORN_PROFILE", vorn_profile);
  }
  // Both variables are unset regardless of any values they had before the guard.
  ~Env() {
    unsetenv("CHROME_BIN");
    unsetenv("VORN_PROFILE");
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      // The final 1 overwrites a value already set.
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
};

// Returns the outcome unchanged, including refusals and help text.
CliOutcome parse(const std::vector<const char*>& words) {
  std::vector<const char*> argv = {"/usr/local/bin/vorn"};
  argv.insert(argv.end(), words.begin(), words.end());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(Cli, ReadsEveryArgument) {
  Env env(nullptr, nullptr);
  // --filters is repeatable in both the separate and the = form and keeps its order. The bare word
  // is the URL and is kept verbatim with its leading spaces.
  auto o = parse({"--filters", "a.txt", "--agent-socket", "/tmp/s/agent.sock", "--filters=b.txt",
                  "  example.com", "--chrome", "/opt/chrome", "--profile", "p", "--agent-eval"});
  ASSERT_TRUE(o.args) << o.text;
  EXPECT_EQ(o.args->url, "  example.com");  // unchanged: trimming happens later
  EXPECT_EQ(o.args->filters, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(o.args->chrome, "/opt/chrome");
  EXPECT_EQ(o.args->profile, "p");
  EXPECT_EQ(o.args->agent_socket, "/tmp/s/agent.sock");
  EXPECT_TRUE(o.args->agent_eval);
}

TEST(Cli, AbsentOptionsStayAbsent) {
  Env env(nullptr, nullptr);
  auto o = parse({"--agent-socket", "s"});
  ASSERT_TRUE(o.args) << o.text;
  EXPECT_EQ(o.args->url, std::nullopt);
  EXPECT_TRUE(o.args->filters.empty());
  EXPECT_EQ(o.args->chrome, std::nullopt);
  EXPECT_EQ(o.args->profile, std::nullopt);
  EXPECT_FALSE(o.args->agent_eval);
}

// The environment fills in --chrome and --profile only when they are absent. Values on the command
// line win over it.
TEST(Cli, EnvironmentStandsInOnlyForAbsentOptions) {
  Env env("/env/chrome", "/env/profile");
  auto from_env = parse({"--agent-socket", "s"});
  ASSERT_TRUE(from_env.args) << from_env.text;
  EXPECT_EQ(from_env.args->chrome, "/env/chrome");
  EXPECT_EQ(from_env.args->profile, "/env/profile");

  auto given = parse({"--agent-socket", "s", "--chrome", "/cli/chrome", "--profile=/cli/profile"});
  ASSERT_TRUE(given.args) << given.text;
  EXPECT_EQ(given.args->chrome, "/cli/chrome");
  EXPECT_EQ(given.args->profile, "/cli/profile");
}

TEST(Cli, RefusalsGoToStandardErrorWithStatus2) {
  Env env(nullptr, nullptr);
  // Refused input includes: no --agent-socket even when other arguments are given, an option
  // missing its value, an unknown option, two URLs, a single-value option or flag given twice, and
  // a value attached to the --agent-eval flag.
  const std::vector<std::vector<const char*>> refused = {
      {},
      {"--agent-eval"},
      {"https://a.test"},
      {"--agent-socket"},
      {"--agent-socket", "s", "--nope"},
      {"--agent-socket", "s", "u1", "u2"},
      {"--agent-socket", "s", "--chrome", "a", "--chrome", "b"},
      {"--agent-socket", "s", "--profile", "a", "--profile", "b"},
      {"--agent-socket", "a", "--agent-socket", "b"},
      {"--agent-socket", "s", "--agent-eval", "--agent-eval"},
      {"--agent-socket", "s", "--agent-eval=false"},
      {"--agent-socket", "s", "--filters"},
  };
  for (const auto& words : refused) {
    std::string line;
    for (const char* w : words) line += std::string(w) + " ";
    SCOPED_TRACE(line);
    auto o = parse(words);
    EXPECT_FALSE(o.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.to_stderr);
    EXPECT_FALSE(o.text.empty());
  }
  // With no arguments the message names the required --agent-socket.
  EXPECT_NE(parse({}).text.find("--agent-socket is required"), std::string::npos);
}

TEST(Cli, HelpAndVersionGoToStandardOutputWithStatus0) {
  Env env(nullptr, nullptr);
  for (const char* flag : {"-V", "--version"}) {
    auto o = parse({flag});
    EXPECT_FALSE(o.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.to_stderr);
    EXPECT_EQ(o.text, "vorn 0.1.0\n");
  }
  // --help succeeds with status 0 even though --agent-socket is missing, so help is handled before
  // required options are checked.
  auto help = parse({"--help", "--agent-eval"});
  EXPECT_FALSE(help.args);
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(help.to_stderr);
  const std::string& h = help.text;
  for (const char* part : {
           "Vorn \u2014 a headless browser driven through an agent socket for QA",
           "Usage: vorn [OPTIONS] [URL]",
           "Address to open on launch. Omit it to start on about:blank",
           "--filters PATH",
           "Network filter list; repeat to add more. Without it nothing is blocked, so QA sees exactly "
           "what a real user loads",
           "--chrome CHROME",
           "CHROME_BIN",
           "Chrome or Chromium executable (normally autodetected)",
           "--profile PATH",
           "VORN_PROFILE",
           "Persistent Chrome profile directory: logins, cookies and storage survive restarts (one live "
           "session per profile). Without it every launch gets a fresh throwaway profile",
           "--agent-socket PATH",
           "Path for the agent control socket, a Unix socket in a private directory. Sessions are always "
           "headless: the socket is the only way to drive the browser",
           "--agent-eval",
           "Allow read-only JavaScript assertions from the private agent socket",
       }) {
    EXPECT_NE(h.find(part), std::string::npos) << part;
  }
  // Arguments appear in declaration order.
  EXPECT_LT(h.find("--filters"), h.find("--chrome"));
  EXPECT_LT(h.find("--chrome"), h.find("--profile"));
  EXPECT_LT(h.find("--profile"), h.find("--agent-socket"));
  EXPECT_LT(h.find("--agent-socket"), h.find("--agent-eval"));
}

}  // namespace
}  // namespace vorn
