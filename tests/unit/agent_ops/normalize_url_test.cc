/*
 * Tests normalize_url, which turns typed address text into the browser's URL form or refuses it
 * with one of three messages. Accepted text is trimmed and gets https when no scheme is given.
 * Scheme and host are lower-cased, default ports dropped, dot segments resolved, non-ASCII hosts
 * converted to xn-- form and paths percent-encoded. Refusals separate white space or control
 * characters, unsupported schemes and parser failures, and only parser failures carry the parser's
 * reason as a cause.
 */
#include "agent_ops/normalize_url.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

constexpr const char* kSpaces = "Enter a website URL without spaces";
constexpr const char* kScheme = "Only http:// and https:// URLs are supported";
constexpr const char* kInvalid = "Enter a valid website URL";

TEST(NormalizeUrl, ReturnsTheBrowsersFormOfTheAddress) {
  struct Case {
    std::string text;
    std::string url;
  };
  // A colon followed by digits is read as host and port, not as a scheme. Colons in the path,
  // query or fragment are kept, and a scheme without slashes is accepted.
  const Case cases[] = {
      {"example.com", "https://example.com/"},
      {"  example.com\t\n", "https://example.com/"},
      {"\xe3\x80\x80" "example.com\xc2\xa0", "https://example.com/"},  // ideographic and no-break spaces
      {"Example.COM/Path", "https://example.com/Path"},
      {"http://example.com", "http://example.com/"},
      {"HTTP://Example.COM:80/a/../b", "http://example.com/b"},
      {"HtTpS://x.com:443", "https://x.com/"},
      {"http:example.com", "http://example.com/"},
      {"http://a/b/../../c", "http://a/c"},
      {"localhost:8080", "https://localhost:8080/"},
      {"javascript:1", "https://javascript:1/"},  // a digit after the colon reads as a port
      {"localhost:8080/path?q#f", "https://localhost:8080/path?q#f"},
      {"127.0.0.1:9", "https://127.0.0.1:9/"},
      {"[::1]:8080", "https://[::1]:8080/"},
      {"example.com/a:b", "https://example.com/a:b"},
      {"example.com?x=a:b", "https://example.com/?x=a:b"},
      {"example.com#a:b", "https://example.com/#a:b"},
      {"0x7f.1", "https://127.0.0.1/"},
      {"b\xc3\xbc" "cher.example/\xc3\xa9", "https://xn--bcher-kva.example/%C3%A9"},
      {"example.com/?q='x'", "https://example.com/?q=%27x%27"},
      {"about:blank", "about:blank"},
      {"  about:blank ", "about:blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = normalize_url(c.text);
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(*url, c.url);
  }
}

TEST(NormalizeUrl, RejectsWithTheAgentsMessage) {
  struct Case {
    std::string text;
    std::string message;
    std::string cause;  // the parser's reason, when there is one
  };
  // Empty or all-white-space text gets the spaces message, as does any inner white space or
  // control character. "localhost:" and "localhost:abc" have no digits after the colon, so they
  // read as a scheme and are refused. about:blank passes only in exactly that lower-case form.
  const Case cases[] = {
      {"", kSpaces, ""},
      {"   ", kSpaces, ""},
      {"\t\n", kSpaces, ""},
      {"exa mple.com", kSpaces, ""},
      {"example.com/a b", kSpaces, ""},
      {"a\tb.com", kSpaces, ""},
      {"a\xc2\xa0" "b.com", kSpaces, ""},    // no-break space
      {"a\xe2\x80\x83" "b.com", kSpaces, ""},  // em space
      {"a\x01" "b.com", kSpaces, ""},
      {"a\x7f" "b.com", kSpaces, ""},
      {"a\xc2\x80" "b.com", kSpaces, ""},  // C1 control
      {"javascript:alert(1)", kScheme, ""},
      {"JavaScript:void(0)", kScheme, ""},
      {"file:///etc/passwd", kScheme, ""},
      {"ftp://example.com", kScheme, ""},
      {"ws://example.com", kScheme, ""},
      {"mailto:a@b.com", kScheme, ""},
      {"data:text/html,hi", kScheme, ""},
      {"chrome://settings", kScheme, ""},
      {"about:config", kScheme, ""},
      {"ABOUT:BLANK", kScheme, ""},
      {"about:blank#top", kScheme, ""},
      {"localhost:", kScheme, ""},
      {"localhost:abc", kScheme, ""},
      {"https://", kInvalid, "empty host"},
      {"http://", kInvalid, "empty host"},
      {":8080", kInvalid, "empty host"},
      {"https://a:99999/", kInvalid, "invalid port number"},
      {"localhost:99999", kInvalid, "invalid port number"},
      {"localhost:80x", kInvalid, "invalid port number"},
      {"http://a<b.com", kInvalid, "invalid domain character"},
      {"http://1.2.3.4.5/", kInvalid, "invalid IPv4 address"},
      {"[::1", kInvalid, "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = normalize_url(c.text);
    ASSERT_FALSE(url.ok()) << *url;
    EXPECT_EQ(url.error().message(), c.message);
    if (c.cause.empty()) {
      // Checks made before parsing attach no cause.
      EXPECT_TRUE(url.error().causes().empty());
    } else {
      ASSERT_FALSE(url.error().causes().empty());
      // Only the first cause is compared, and it is the parser's own reason.
      EXPECT_EQ(url.error().causes().front(), c.cause);
    }
  }
}

}  // namespace
}  // namespace vorn
