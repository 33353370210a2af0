#include "internal/platform/urls/urls.h"

#include <gtest/gtest.h>

namespace vn::urls {
namespace {

TEST(URLs, ParseAndWriteBack) {
  struct Case {
    const char* in;
    const char* host;
    const char* hostname;
    const char* port;
    const char* path;
    const char* out;
  } cases[] = {
      // clang-format off
      {"https://User:p%40ss@Example.com:8443/a%2Fb/c?q=1#frag", "Example.com:8443", "Example.com", "8443", "/a/b/c",
       "https://User:p%40ss@Example.com:8443/a%2Fb/c?q=1#frag"},
      {"http://[fe80::1%25en0]:80/x", "[fe80::1%en0]:80", "fe80::1%en0", "80", "/x",
       "http://[fe80::1%25en0]:80/x"},
      {"HTTP://host/with%20space?", "host", "host", "", "/with space", "http://host/with%20space?"},
      {"relative/path", "", "", "", "relative/path", "relative/path"},
      {"*", "", "", "", "*", "*"},
      // clang-format on
  };
  for (const auto& c : cases) {
    for (auto d : {Dialect::Settings, Dialect::Transport}) {
      auto u = Parse(c.in, d);
      ASSERT_TRUE(u) << c.in << ": " << u.error().Message();
      EXPECT_EQ(u->host, c.host) << c.in;
      EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
      EXPECT_EQ(u->Port(), c.port) << c.in;
      EXPECT_EQ(u->path, c.path) << c.in;
      EXPECT_EQ(u->String(), c.out) << c.in;
    }
  }
}

// "scheme:/path" keeps its form only where the settings read it.
TEST(URLs, OmittedHostOnlyInSettings) {
  EXPECT_EQ(Parse("file:/etc/x", Dialect::Settings)->String(), "file:/etc/x");
  EXPECT_EQ(Parse("file:/etc/x", Dialect::Transport)->String(), "file:///etc/x");
}

TEST(URLs, ErrorWordingPerDialect) {
  struct Case {
    const char* in;
    const char* settings;
    const char* transport;
  } cases[] = {
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)",
       R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://h/%zz#f", R"(parse "http://h/%zz": invalid URL escape "%zz")",
       R"(parse "http://h/%zz#f": invalid URL escape "%zz")"},
      {"http://h\x01/", R"(parse "http://h\x01/": net/url: invalid control character in URL)",
       "parse \"http://h\x01/\": invalid control character in URL"},
      {"http://a\"b@h/", R"(parse "http://a\"b@h/": net/url: invalid userinfo)",
       R"(parse "http://a"b@h/": invalid userinfo)"},
      {"http://h:8x/", R"(parse "http://h:8x/": invalid port ":8x" after host)",
       R"(parse "http://h:8x/": invalid port ":8x" after host)"},
      {":x", R"(parse ":x": missing protocol scheme)", R"(parse ":x": missing protocol scheme)"},
      {"a:b/c:d", nullptr, nullptr},
      {"a/b:c", nullptr, nullptr},
      {"a:b", nullptr, nullptr},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)",
       R"(parse "1a:b": first path segment in URL cannot contain colon)"},
  };
  for (const auto& c : cases) {
    auto s = Parse(c.in, Dialect::Settings);
    auto t = Parse(c.in, Dialect::Transport);
    if (!c.settings) {
      EXPECT_TRUE(s && t) << c.in;
      continue;
    }
    ASSERT_FALSE(s) << c.in;
    ASSERT_FALSE(t) << c.in;
    EXPECT_EQ(s.error().Message(), c.settings);
    EXPECT_EQ(t.error().Message(), c.transport);
  }
  // A control character after the fragment mark fails only the transport.
  EXPECT_TRUE(Parse("http://h/#\x01", Dialect::Settings));
  EXPECT_FALSE(Parse("http://h/#\x01", Dialect::Transport));
}

TEST(URLs, ResolveAndQuery) {
  auto base = Parse("https://h/a/b/c?x=1", Dialect::Transport);
  ASSERT_TRUE(base);
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {{"../d", "https://h/a/d"},
               {"/e/./f/", "https://h/e/f/"},
               {"", "https://h/a/b/c?x=1"},
               {"//o/p", "https://o/p"},
               {"?y=2", "https://h/a/b/c?y=2"}};
  for (const auto& c : cases) EXPECT_EQ(base->ResolveReference(*Parse(c.ref, Dialect::Transport)).String(), c.want);

  Error first;
  auto q = ParseQuery("b=2&a=x+y&a=%zz&c;d&a=1", &first);
  EXPECT_EQ(EncodeQuery(q), "a=x+y&a=1&b=2");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Message(), R"(invalid URL escape "%zz")");
  // One key's first value, read alone, is what the whole read gives.
  for (const char* query : {"b=2&a=x+y&a=%zz&c;d&a=1", "a=%zz&a=%41", "p%61ge=3&page=4", "a;page=1&page=2", "page",
                            "&&page=&page=5", "page=%2B1+2", "a=1", ""}) {
    for (const char* key : {"a", "b", "page"}) {
      const auto all = ParseQuery(query);
      const auto it = all.find(key);
      const auto want = it == all.end() ? std::optional<std::string>() : it->second.front();
      EXPECT_EQ(QueryValue(query, key), want) << query << " " << key;
    }
  }
  EXPECT_EQ(PathEscape("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(CleanPath("/a/../../b/./c/"), "/b/c");
  EXPECT_EQ(CleanPath("a/../.."), "..");
}

}  // namespace
}  // namespace vn::urls
