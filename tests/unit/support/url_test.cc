/*
 * Drives parse_url with tables of inputs and the exact href text each must serialize to, plus a
 * table of inputs that must fail with a given error message. Passing cases go through
 * expect_serializations, which parses each input and compares href. Components then checks the
 * separate fields, and SerializationIsStable parses an href a second time and requires the same
 * text back.
 */
#include "support/url.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// One table row: the raw text handed to parse_url and the full serialized form its href must
// equal.
struct Serializes {
  std::string input;
  std::string href;
};

// Expected texts are what Chromium's `new URL(input).href` gives.
void expect_serializations(const std::vector<Serializes>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    // The error text is streamed only when the assertion fails, so error() is read only after a
    // failed parse. ASSERT_TRUE then returns from this helper, which skips the rest of the table.
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->href, c.href);
  }
}

// Scheme names are lowercased, and a port equal to the scheme's default is dropped once leading
// zeros are parsed, so 0080 and the long zero-padded form both become 80 and vanish. foo keeps :80
// because it has no default. An empty port means no port, and for special schemes missing slashes
// and backslashes still mark the authority.
TEST(ParseUrl, SchemeHostAndPort) {
  expect_serializations({
      {"http://example.com", "http://example.com/"},
      {"HTTP://Example.COM:80/a/../b", "http://example.com/b"},
      {"https://example.com:443/", "https://example.com/"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"http://h:0080/", "http://h/"},
      {"http://h:00000000000000000000080/", "http://h/"},
      {"http://h:/", "http://h/"},
      {"http://h:0/", "http://h:0/"},
      {"http://h:65535/", "http://h:65535/"},
      {"ws://h:80/", "ws://h/"},
      {"wss://h:443", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      {"foo://h:80/", "foo://h:80/"},
      {"a+b.c-d://x", "a+b.c-d://x"},
      {"http:example.com", "http://example.com/"},
      {"https:h/x", "https://h/x"},
      {"http:///h", "http://h/"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      {"http://a\\b\\c", "http://a/b/c"},
      {"http://h\\@x/", "http://h/@x/"},
      {"http://h?x", "http://h/?x"},
      {"http://h#f", "http://h/#f"},
      {"http://example.com./", "http://example.com./"},
      {"http://my_host.example/", "http://my_host.example/"},
      {"http://%41.com/", "http://a.com/"},
      {"http://a*b%2a.com/", "http://a%2Ab%2A.com/"},
      {"http://a!$&'()+,;=_`{}~\".com/", "http://a!$&'()+,;=_`{}~\".com/"},
  });
}

// Leading and trailing spaces and C0 controls are trimmed, and tabs and line breaks are removed
// anywhere before parsing, so a scheme or host split by them joins up again.
TEST(ParseUrl, IgnoresSurroundingControlsAndLineBreaks) {
  expect_serializations({
      {"  http://h/  ", "http://h/"},
      {"\x01http://h/\x1f", "http://h/"},
      {"ht\ttp://ex\nample.com/a\rb", "http://example.com/ab"},
      {"http://h/\xc2\xa0", "http://h/%C2%A0"},  // no-break space is no control
      {"http://h/\xff", "http://h/%EF%BF%BD"},   // malformed UTF-8
  });
}

// Dot segments are resolved, including the escaped spellings %2e and %2E, and .. never climbs
// above the root. ..%2f is no dot segment because its slash is escaped. Bad escapes such as %zz
// stay as they are, and the foo rows show a backslash is a separator only for special schemes.
TEST(ParseUrl, PathSegmentsAndEncoding) {
  expect_serializations({
      {"http://a/b/../../c", "http://a/c"},
      {"http://h/./a/%2e/b/%2E%2e/c", "http://h/a/c"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/.", "http://h/a/"},
      {"http://a/..%2f", "http://a/..%2f"},
      {"http://h/a b/\xc3\xa9", "http://h/a%20b/%C3%A9"},
      {"http://h/\"<>^`{|}", "http://h/%22%3C%3E%5E%60%7B%7C%7D"},
      {"http://h/!$&'()*+,;=:@[]~", "http://h/!$&'()*+,;=:@[]~"},
      {"http://h/%zz%7e", "http://h/%zz%7e"},
      {"foo://h/a/../b", "foo://h/b"},
      {"foo://h/a\\b", "foo://h/a\\b"},
      {"foo:/a/../b", "foo:/b"},
      {"foo:/.//x", "foo:/.//x"},
      {"foo://", "foo://"},
  });
}

// Escaping differs by component: a single quote is escaped in an http query but not a foo one, and
// the query keeps backtick and braces while the fragment escapes backtick. Userinfo ends at the
// last @, so in a@b@c the first @ becomes %40. An empty password or an empty userinfo is dropped
// along with its separator.
TEST(ParseUrl, QueryFragmentAndUserinfo) {
  expect_serializations({
      {"http://a/?x='y", "http://a/?x=%27y"},
      {"foo://h/?a'b#'", "foo://h/?a%27b#'"},
      {"http://h/?q r&\xc3\xa9=\"<>`{}", "http://h/?q%20r&%C3%A9=%22%3C%3E`{}"},
      {"http://h/a?b?c#d#e", "http://h/a?b?c#d#e"},
      {"http://h/#f g`\"<>'{}", "http://h/#f%20g%60%22%3C%3E'{}"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://u:@h/", "http://u@h/"},
      {"http://:p@h/", "http://:p@h/"},
      {"http://@h/", "http://h/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://u s:p;w'@h/", "http://u%20s:p%3Bw%27@h/"},
      {"http://example.com:80@h/", "http://example.com:80@h/"},
  });
}

TEST(ParseUrl, AddressHosts) {
  expect_serializations({
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0X7F.1", "http://127.0.0.1/"},
      {"http://0177.0.0.1", "http://127.0.0.1/"},
      {"http://127.1", "http://127.0.0.1/"},
      {"http://1.0x10000", "http://1.1.0.0/"},
      {"http://999999999/", "http://59.154.201.255/"},
      {"http://4294967295", "http://255.255.255.255/"},
      {"http://0xffffffff", "http://255.255.255.255/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://1.2.3.0x/", "http://1.2.3.0/"},
      {"http://foo.0xg/", "http://foo.0xg/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"HTTP://[::1]:80/", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[::1]/"},
      {"http://[0::0:0]", "http://[::]/"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:0:2:0:0:3]", "http://[1::2:0:0:3]/"},
      {"http://[0:0:1:0:0:1:0:0]", "http://[::1:0:0:1:0:0]/"},
      {"http://[1:0:2:3:4:5:6:7]", "http://[1:0:2:3:4:5:6:7]/"},
      {"http://[::1:2:3:4:5:6:7]", "http://[0:1:2:3:4:5:6:7]/"},
      {"http://[1::]", "http://[1::]/"},
      {"http://[FFFF::FFFF]", "http://[ffff::ffff]/"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]", "http://[1:2:3:4:5:6:102:304]/"},
      {"sc://[::1]/", "sc://[::1]/"},
  });
}

// Hosts of special schemes are percent-decoded, lowercased and turned into punycode label by
// label. Hosts of other schemes keep their case and percent-encode non-ASCII bytes instead.
TEST(ParseUrl, NameHosts) {
  expect_serializations({
      {"http://b\xc3\xbc" "cher.example/", "http://xn--bcher-kva.example/"},
      {"http://B\xc3\x9c" "CHER.example/", "http://xn--bcher-kva.example/"},
      {"http://%62%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
      {"http://fa\xc3\x9f.de/", "http://xn--fa-hia.de/"},                     // non-transitional
      {"http://\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3.com", "http://abc.com/"},  // full-width letters
      {"http://a.b.c\xe3\x80\x82" "d/", "http://a.b.c.d/"},                   // ideographic full stop
      {"http://XN--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      {"http://ab--c.b\xc3\xbc" "cher.de/", "http://ab--c.xn--bcher-kva.de/"},
      {"foo://H/x", "foo://H/x"},
      {"sc://\xc3\xb1/", "sc://%C3%B1/"},
      {"sc://%/", "sc://%/"},
  });
}

// Schemes without an authority keep an opaque path, so spaces and markup pass through while
// non-ASCII bytes are escaped. Tabs and newlines are stripped except in data, where they become
// %09 and %0A. File URLs get an empty or lowercased host and a path beginning with one slash,
// however many slashes the input has.
TEST(ParseUrl, OtherSchemes) {
  expect_serializations({
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"JavaScript:a ?x", "javascript:a ?x"},
      {"about:blank", "about:blank"},
      {"about:blank#x", "about:blank#x"},
      {"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>"},
      {"data:,\xc3\xa9", "data:,%C3%A9"},
      {"data:a\tb\nc", "data:a%09b%0Ac"},  // Chromium keeps line breaks in data
      {"foo:a\tb", "foo:ab"},
      {"blob:https://a.com/x", "blob:https://a.com/x"},
      {"mailto:x@y", "mailto:x@y"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"file:/etc", "file:///etc"},
      {"file:etc", "file:///etc"},
      {"file:", "file:///"},
      {"file://H/x", "file://h/x"},
      {"file://localhost/etc", "file://localhost/etc"},
      {"file:////x", "file:///x"},
      {"file:/\\/\\x", "file:///x"},
      {"file:///C|/x", "file:///C%7C/x"},
  });
}

TEST(ParseUrl, Rejects) {
  struct Case {
    std::string input;
    std::string reason;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"example.com", "relative URL without a base"},
      {"//h/", "relative URL without a base"},
      {"1a://x", "relative URL without a base"},
      {"http://", "empty host"},
      {"http:///", "empty host"},
      {"http://u@/", "empty host"},
      {"http://a:b@/", "empty host"},
      {"https://:443/", "empty host"},
      {"sc://@/", "empty host"},
      {"https://a:99999/", "invalid port number"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:99999999999999999999/", "invalid port number"},
      {"http://h:8a/", "invalid port number"},
      {"http://h:-1/", "invalid port number"},
      {"http://a b/", "invalid domain character"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://%00/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"http://a|b/", "invalid domain character"},
      {"http://%5B::1%5D/", "invalid domain character"},
      {"http://h:80:80/", "invalid port number"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://256.256.256.256", "invalid IPv4 address"},
      {"http://4294967296", "invalid IPv4 address"},
      {"http://0x100.1", "invalid IPv4 address"},
      {"http://1..2/", "invalid IPv4 address"},
      {"http://1.2.3.08/", "invalid IPv4 address"},
      {"http://foo.09/", "invalid IPv4 address"},
      {"http://foo.0x/", "invalid IPv4 address"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[::1]x/", "invalid IPv6 address"},
      {"http://[:::1]/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[g::1]", "invalid IPv6 address"},
      {"http://[::1.2.3]", "invalid IPv6 address"},
      {"http://[::1.2.3.4.5]", "invalid IPv6 address"},
      {"http://[::256.1.1.1]", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]", "invalid IPv6 address"},
      {"http://\xe2\x80\x8d.com", "invalid international domain name"},  // lone zero-width joiner
      {"sc://a b/", "invalid host character"},
      {"file://h:80/x", "invalid domain character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    // href is streamed only if the assertion fails, that is only when a parse wrongly succeeded,
    // so the dereference always has a value. A failed ASSERT ends the test, so error() is reached
    // only after a rejection.
    ASSERT_FALSE(url.ok()) << url->href;
    EXPECT_EQ(url.error().message(), c.reason);
  }
}

// Checks the parts behind href. The host is lowercased, and path, query and fragment are stored
// without their ? and # markers.
TEST(ParseUrl, Components) {
  auto full = parse_url("https://u:p@Example.com:8443/a/b?q=1#frag");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->scheme, "https");
  EXPECT_EQ(full->username, "u");
  EXPECT_EQ(full->password, "p");
  EXPECT_EQ(full->host, "example.com");
  EXPECT_EQ(full->port, 8443);
  EXPECT_EQ(full->path, "/a/b");
  EXPECT_EQ(full->query, "q=1");
  EXPECT_EQ(full->fragment, "frag");

  // A default port reads as nullopt rather than 80, and an empty path becomes a single slash. An
  // absent query or fragment is nullopt.
  auto bare = parse_url("http://example.com:80");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->port, std::nullopt);
  EXPECT_EQ(bare->path, "/");
  EXPECT_EQ(bare->query, std::nullopt);
  EXPECT_EQ(bare->fragment, std::nullopt);

  // A bare ? or # gives an empty string, unlike nullopt for an absent part, and both markers stay
  // in href.
  auto empty_query = parse_url("http://h/?#");
  ASSERT_TRUE(empty_query.ok());
  EXPECT_EQ(empty_query->query, "");
  EXPECT_EQ(empty_query->fragment, "");
  EXPECT_EQ(empty_query->href, "http://h/?#");

  auto ipv6 = parse_url("http://[::1]:8080/");
  ASSERT_TRUE(ipv6.ok());
  // The bracketed form is kept in the host field.
  EXPECT_EQ(ipv6->host, "[::1]");
  EXPECT_EQ(ipv6->port, 8080);

  // Schemes without an authority report an empty host. For data, the text after ? is split off as
  // the query even though the path is opaque.
  auto data = parse_url("data:text/plain,x?y");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->scheme, "data");
  EXPECT_EQ(data->host, "");
  EXPECT_EQ(data->path, "text/plain,x");
  EXPECT_EQ(data->query, "y");

  auto blob = parse_url("blob:https://a.com/x");
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob->scheme, "blob");
  EXPECT_EQ(blob->host, "");

  auto file = parse_url("file:///etc/passwd");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->path, "/etc/passwd");
}

TEST(ParseUrl, SerializationIsStable) {
  // A URL handed to the browser must come back from it unchanged, so parsing
  // our own output must give the same text.
  for (const char* input : {"HTTP://Example.COM:80/a/../b?q r#f g", "http://0x7f.1/%2e/x", "http://[::ffff:1.2.3.4]/",
                            "http://b\xc3\xbc" "cher.example/\xc3\xa9?\xc3\xa9#\xc3\xa9", "http://a@b@c/",
                            "foo:/.//x", "data:a\tb", "file:////x"}) {
    SCOPED_TRACE(input);
    // The inputs mix rewrites from the earlier tables (case, dot segments, IPv4, IDNA, escaping,
    // duplicate @), so the second parse checks that none of them changes the text again.
    auto once = parse_url(input);
    ASSERT_TRUE(once.ok());
    auto twice = parse_url(once->href);
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(twice->href, once->href);
  }
}

}  // namespace
}  // namespace vorn
