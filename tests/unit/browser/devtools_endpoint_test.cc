/*
 * Tests parse_devtools_active_port, which turns the two-line DevToolsActivePort text into a
 * loopback WebSocket URL, and describe_exit_status, which puts a raw wait status into words. The
 * parser has three outcomes: a URL, an empty optional meaning the file is not complete yet and
 * should be read again, or an error whose single cause names what is wrong with the port line.
 */
#include "browser/devtools_endpoint.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ParseDevToolsActivePort, AcceptsUsableFiles) {
  struct Case {
    const char* text;
    const char* url;
  } cases[] = {
      {"9222\n/devtools/browser/abc\n", "ws://127.0.0.1:9222/devtools/browser/abc"},
      {"+9222\n/devtools/browser/abc", "ws://127.0.0.1:9222/devtools/browser/abc"},
      {"0\n/devtools/browser/x\n", "ws://127.0.0.1:0/devtools/browser/x"},
      {"00080\n/devtools/browser/x", "ws://127.0.0.1:80/devtools/browser/x"},
      {"65535\r\n/devtools/browser/x\r\n", "ws://127.0.0.1:65535/devtools/browser/x"},
      // The bare prefix is 18 bytes: long enough.
      {"1\n/devtools/browser/\n", "ws://127.0.0.1:1/devtools/browser/"},
      {"1\n/devtools/browser/a b\nextra\nlines", "ws://127.0.0.1:1/devtools/browser/a b"},
      // Only a carriage return before a line feed ends a line.
      {"1\n/devtools/browser/x\r", "ws://127.0.0.1:1/devtools/browser/x\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_devtools_active_port(c.text);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, c.url);
  }
}

// Neither a missing second line nor a second line that is not a full browser path is an error;
// /devtools/browse, for example, is 16 bytes, shorter than the 18-byte prefix.
TEST(ParseDevToolsActivePort, KeepsWaitingOnIncompleteFiles) {
  const char* cases[] = {
      "",
      "9222",
      "9222\n",               // the browser is still writing line 2
      "9222\r\n",
      "9222\n\n",
      "9222\n/devtools/page/abc\n",  // a page, not the browser
      "9222\n/devtools/browse\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto r = parse_devtools_active_port(text);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_FALSE(r->has_value());
  }
}

// All port failures share one message and differ only in their cause; a 20-digit number reports
// too large rather than wrapping. An empty port is an error only once its line has ended, since an
// empty file counts as incomplete.
TEST(ParseDevToolsActivePort, RejectsBadPortLines) {
  struct Case {
    const char* text;
    const char* cause;
  } cases[] = {
      {"\n/devtools/browser/x", "empty port number"},
      {" 9222\n/devtools/browser/x", "invalid digit in port number"},
      {"9222 \n/devtools/browser/x", "invalid digit in port number"},
      {"-1\n/devtools/browser/x", "invalid digit in port number"},
      {"+\n/devtools/browser/x", "invalid digit in port number"},
      {"++1\n/devtools/browser/x", "invalid digit in port number"},
      {"65536\n/devtools/browser/x", "port number too large"},
      {"99999999999999999999\n/devtools/browser/x", "port number too large"},
      // The port is judged before line 2 is looked at.
      {"x\n/devtools/page/1", "invalid digit in port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_devtools_active_port(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid Chrome DevTools port");
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{c.cause});
  }
}

TEST(DescribeExitStatus, PutsStatusesIntoWords) {
  // 3 << 8 puts exit code 3 in the high byte as wait statuses do; a bare signal number means death
  // by that signal, and the 0x80 bit adds the core dump note.
  EXPECT_EQ(describe_exit_status(0), "exit status: 0");
  EXPECT_EQ(describe_exit_status(3 << 8), "exit status: 3");
  EXPECT_EQ(describe_exit_status(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(describe_exit_status(SIGSEGV | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
}  // namespace vorn
