/*
 * Checks which upstream URLs parse_upstream_url takes and how their parts come out, then builds on
 * parsed URLs: redirect_target resolves a location against one, and pool_key and same_origin
 * compare them. A URL that is not taken comes back as an empty optional, and so does a redirect
 * that cannot be followed.
 */
#include <gtest/gtest.h>

#include "daemon/proxy/upstream_url.hpp"

namespace vorn::daemon {
namespace {

TEST(UpstreamUrl, PlainUrlsAreTakenOthersLeftToLibcurl) {
  struct Row {
    std::string name;
    std::string url;
    bool taken;
    // The defaults serve refused rows, whose parts the loop does not compare.
    std::string host = {};
    // Differs from host in two ways: a port other than the scheme's default is appended, and an
    // IPv6 address keeps its brackets. So [::1]:9000 gives the host ::1 but the header [::1]:9000,
    // while example.com:80 over http gives plain example.com.
    std::string host_header = {};
    std::uint16_t port = 0;
    std::string target = {};
  };
  const std::vector<Row> rows = {
      {"http with a port", "http://127.0.0.1:8080/v1/x?a=1&b", true, "127.0.0.1", "127.0.0.1:8080", 8080, "/v1/x?a=1&b"},
      {"https default port", "HTTPS://Api.Example.com/v1", true, "Api.Example.com", "Api.Example.com", 443, "/v1"},
      {"default port written out", "http://example.com:80/", true, "example.com", "example.com", 80, "/"},
      {"no path", "http://example.com", true, "example.com", "example.com", 80, "/"},
      {"query without path", "http://example.com?q", true, "example.com", "example.com", 80, "/?q"},
      {"IPv6", "http://[::1]:9000/x", true, "::1", "[::1]:9000", 9000, "/x"},
      {"credentials", "http://user:pw@example.com/", false},
      {"fragment", "http://example.com/a#b", false},
      {"space in the path", "http://example.com/a b", false},
      {"byte outside ASCII", "http://example.com/\xC3\xA9", false},
      {"address libcurl reads its own way", "http://127.1/", false},
      {"hexadecimal address", "http://0x7f.0.0.1/", false},
      {"address part with a leading zero", "http://10.0.0.01/", false},
      {"address part over 255", "http://10.0.0.256/", false},
      {"address with a trailing dot", "http://10.0.0.1./", false},
      {"five address parts", "http://10.0.0.1.2/", false},
      {"address", "http://10.0.0.255/v1", true, "10.0.0.255", "10.0.0.255", 80, "/v1"},
      {"name with digits and hex letters", "http://1e100.net/", true, "1e100.net", "1e100.net", 80, "/"},
      {"other scheme", "ftp://example.com/", false},
      {"no scheme", "example.com/x", false},
      {"empty host", "http:///x", false},
      {"port zero", "http://example.com:0/", false},
      {"port too large", "http://example.com:65536/", false},
      {"port not a number", "http://example.com:8o/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto url = parse_upstream_url(row.url);
    ASSERT_EQ(url.has_value(), row.taken);
    if (!url) continue;
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->host_header, row.host_header);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->target, row.target);
  }
}

TEST(UpstreamUrl, RedirectTargets) {
  // The port, the nested path and the query show what each kind of location keeps. "models"
  // replaces only the last path segment and drops x=1, "?y=2" keeps the path and replaces the
  // query, and "//other.example/a" takes over nothing but https.
  const auto base = parse_upstream_url("https://example.com:8443/v1/chat/completions?x=1");
  ASSERT_TRUE(base);
  struct Row {
    std::string location;
    std::string expected;  // empty: cannot be followed on the direct path
  };
  // A location is treated more leniently than a URL given to parse_upstream_url: the fragment is
  // cut off, outer blanks are trimmed, and a blank or non-ASCII byte is percent-encoded instead of
  // refused.
  const std::vector<Row> rows = {
      {"http://other.example/a", "http://other.example/a"},
      {"//other.example/a", "https://other.example/a"},
      {"/new?y=2", "https://example.com:8443/new?y=2"},
      {"models", "https://example.com:8443/v1/chat/models"},
      {"?y=2", "https://example.com:8443/v1/chat/completions?y=2"},
      {"/a#fragment", "https://example.com:8443/a"},
      {"/a b\xC3\xA9", "https://example.com:8443/a%20b%C3%A9"},
      {"  /trimmed  ", "https://example.com:8443/trimmed"},
      {"ftp://example.com/", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.location);
    const auto next = redirect_target(*base, row.location);
    EXPECT_EQ(next ? next->text() : std::string(), row.expected);
  }
}

TEST(UpstreamUrl, PoolKeysAndOrigins) {
  // These two differ in the case of the host, the written-out default port and the path, none of
  // which may split the pool or the origin. The third has another scheme, which must split both.
  const auto a = parse_upstream_url("http://Example.com/x");
  const auto b = parse_upstream_url("http://example.com:80/y");
  const auto c = parse_upstream_url("https://example.com/x");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->pool_key(), b->pool_key());
  EXPECT_NE(a->pool_key(), c->pool_key());
  EXPECT_TRUE(a->same_origin(*b));
  EXPECT_FALSE(a->same_origin(*c));
}

}  // namespace
}  // namespace vorn::daemon
