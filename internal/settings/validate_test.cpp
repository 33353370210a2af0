/*
 * Pins the accepted forms and the exact error texts of the settings rules. Most tests walk a table
 * of inputs; the snapshot rules instead start from one valid snapshot and break a single thing per
 * case. Error texts are compared in full, so rewording a message in the code means changing the
 * expected text here as well.
 */
#include <gtest/gtest.h>

#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::settings {
namespace {

using namespace std::chrono_literals;

TEST(NormalizeHostTest, CanonicalForms) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: the invalid-URL message
  } cases[] = {
      {"HTTPS://HOST:443/base/", "https://host/base"},
      {"http://HOST:81", "http://host:81"},
      {"http://host:80/", "http://host"},
      {"https://host/a//b/./c/../d/", "https://host/a/b/d"},
      {"https://host/../..", "https://host"},
      {"https://[::1]:443/x", "https://[::1]/x"},
      {"https://[FE80::1]:8443", "https://[fe80::1]:8443"},
      {"https://host/with space", "https://host/with%20space"},
      // Already canonical, and close to it.
      {"https://vorna.example.com", "https://vorna.example.com"},
      {"http://127.0.0.1:41243", "http://127.0.0.1:41243"},
      {"https://code-1.example.com:8443/base/Sub_2.x~", "https://code-1.example.com:8443/base/Sub_2.x~"},
      {"https://host:443", "https://host"},
      {"http://host:80/a", "http://host/a"},
      {"https://host:0443", "https://host:0443"},
      {"https://host:65536", "https://host:65536"},
      {"https://host:0", "https://host:0"},
      {"https://Host/Base", "https://host/Base"},
      {"https://host/a/./b", "https://host/a/b"},
      {"https://host/a/..", "https://host"},
      {"https://host/b/", "https://host/b"},
      {"https://host.", "https://host."},
      {"https://-host", "https://-host"},
      {"https://ho..st", "https://ho..st"},
      {"https://host:", "https://host:"},
      {"ftp://host", nullptr},
      {"https://user@host", nullptr},
      {"https://host?x=1", nullptr},
      {"https://host#frag", nullptr},
      {"https:opaque", nullptr},
      {"host", nullptr},
      {"https://", nullptr},
  };
  for (const auto& c : cases) {
    auto got = NormalizeHost(c.in);
    // ASSERT stops the test before *got or got.error() would be read from a result that does not
    // hold it.
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in << " gave " << *got;
      EXPECT_EQ(got.error().Message(),
                "invalid instance URL \"" + std::string(c.in) + "\": use http(s)://host[:port][/base-path]");
    }
  }
  // Paths with a backslash or an escaped slash or backslash get a message of their own. It quotes
  // the input, and quoting doubles a backslash, hence the separate column for the expected text.
  struct Bad {
    const char* in;
    const char* quoted;
  } bad[] = {{"https://host/a%2Fb", "\"https://host/a%2Fb\""},
             {"https://host/a%5cb", "\"https://host/a%5cb\""},
             {"https://host/a\\b", "\"https://host/a\\\\b\""}};
  for (const auto& b : bad) {
    auto got = NormalizeHost(b.in);
    ASSERT_FALSE(got) << b.in;
    EXPECT_EQ(got.error().Message(), std::string("invalid instance path in ") + b.quoted);
  }
}

// The smallest useful snapshot: one instance with an active user who has an account. The
// preferences keep their defaults, so those defaults must pass validation too.
Snapshot validSnapshot() {
  Snapshot s;
  Host h;
  h.User = "alice";
  Account a;
  // A token account needs a known credential store. The cases below change one of these two fields
  // to break the pair.
  a.AuthMethod = "token";
  a.CredentialStore = "keyring";
  h.Users["alice"] = a;
  s.Hosts.Hosts["https://h"] = h;
  return s;
}

// Covers versions, preferences, extension sources, instances, headers and accounts. The cases also
// fix which name a message shows: a refused header appears as typed ("authorization"), and an
// account together with its instance.
TEST(ValidateTest, RulesAndTheirMessages) {
  // Checks the starting point first; if it were invalid, the cases below could report its error
  // instead of their own.
  ASSERT_FALSE(validSnapshot().Validate());
  struct Case {
    std::function<void(Snapshot&)> change;
    std::string want;
  } cases[] = {
      {[](Snapshot& s) { s.Hosts.Version = "01"; }, "unsupported settings version"},
      {[](Snapshot& s) { s.Preferences.GitProtocol = "git"; }, "git_protocol must be https or ssh"},
      {[](Snapshot& s) { s.Preferences.Prompt = "Enabled"; }, "prompt must be enabled or disabled"},
      {[](Snapshot& s) { s.Preferences.Markdown = "rich"; }, "markdown must be auto or raw"},
      {[](Snapshot& s) { s.Preferences.HTTPTimeout = "-5s"; },
       "http_timeout must be a duration such as 30s or 5m, or 0 for none"},
      {[](Snapshot& s) { s.Preferences.HTTPTimeout = "5"; },
       "http_timeout must be a duration such as 30s or 5m, or 0 for none"},
      {[](Snapshot& s) { s.Preferences.Extensions = "off"; }, "extensions must be enabled or disabled"},
      {[](Snapshot& s) { s.Preferences.ExtensionHosts = {"https://h/"}; },
       "extension host \"https://h/\" must be a normalized instance URL"},
      {[](Snapshot& s) { s.Preferences.ExtensionOwners = {"h/owner"}; },
       "invalid extension owner \"h/owner\": invalid instance URL \"h\": use http(s)://host[:port][/base-path]"},
      {[](Snapshot& s) { s.Preferences.ExtensionOwners = {"https://h/"}; },
       "invalid extension owner \"https://h/\": use HOST/OWNER, such as https://forge.example.com/tools"},
      {[](Snapshot& s) { s.Preferences.DefaultHost = "https://H"; }, "default_host must be a normalized instance URL"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://H:443"] = Host(); },
       "instance \"https://H:443\" must be a normalized URL"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].SSHHost = "git@h"; },
       "invalid ssh_host for https://h: ssh_host must be a hostname or host:port without user, path, or credentials"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].GitProtocol = "git"; }, "invalid git_protocol for https://h"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].ClientKey = "a\nb"; },
       "client certificate paths of https://h cannot contain NUL or line breaks"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Headers["authorization"] = "x"; },
       "invalid header for https://h: authorization is set by vn and cannot be configured"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Headers["X-Note"] = "a\nb"; },
       "invalid header for https://h: the value of X-Note must be on one line"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Headers["Bad Name"] = "x"; },
       "invalid header for https://h: \"Bad Name\" is not a valid header name"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].User = "carol"; }, "active user \"carol\" is missing on https://h"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Users["   "] = s.Hosts.Hosts["https://h"].Users["alice"]; },
       "account name cannot be empty"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Users["alice"].SSHKey = std::string("k\0", 2); },
       "account SSH settings cannot contain NUL or line breaks"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Users["alice"].AuthMethod = "password"; },
       "invalid authentication method for alice on https://h"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Users["alice"].CredentialStore = ""; },
       "invalid credential store for alice on https://h"},
      {[](Snapshot& s) { s.Hosts.Hosts["https://h"].Users["alice"].AuthMethod = "ssh"; },
       "SSH and HTTP signature accounts cannot use a credential store for alice on https://h"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps changes from adding up. Validate stops at the first broken
    // rule, so a leftover from an earlier case could hide the one under test.
    Snapshot s = validSnapshot();
    c.change(s);
    EXPECT_EQ(s.Validate().Message(), c.want);
  }

  // The accepted side of the same rules, all in one snapshot: a timeout of "0" without a unit, an
  // owner below a base path, a custom header, and an IPv6 SSH host with a port.
  Snapshot ok = validSnapshot();
  ok.Preferences.HTTPTimeout = "0";
  ok.Preferences.ExtensionOwners = {"https://h/base/tools"};
  ok.Hosts.Hosts["https://h"].Headers["X-Custom-Id"] = "7";
  ok.Hosts.Hosts["https://h"].SSHHost = "[::1]:2222";
  // An "httpsign" account has no token, so its empty credential store is required here, while the
  // same value fails for alice above.
  ok.Hosts.Hosts["https://h"].Users["bot"] = Account{"httpsign", "", "/k", false, "", "", {}};
  EXPECT_FALSE(ok.Validate()) << ok.Validate().Message();
}

// Three messages divide the failures: the wrong overall shape, a bad host or missing port number,
// and a port outside 1 to 65535. The order of the checks in SSHEndpoint decides which one an input
// gets.
TEST(SSHEndpointTest, HostsAndPorts) {
  const std::string shape = "ssh_host must be a hostname or host:port without user, path, or credentials";
  const std::string hostPort = "ssh_host has an invalid host or port";
  const std::string port = "SSH port must be between 1 and 65535";
  struct Case {
    const char* in;
    std::string want;
    bool ok;
  } cases[] = {
      // clang-format off
      {"HOST", "host:22", true},
      {"HOST:2222", "host:2222", true},
      {"host:0022", "host:22", true},
      {"[::1]:2222", "[::1]:2222", true},
      {"[FE80::1]", "[fe80::1]:22", true},
      {"host:0", port, false},
      {"host:70000", port, false},
      {"host:", hostPort, false},
      {"[not:ip]:22", hostPort, false},
      {"ssh://host", shape, false},
      {"git@host", shape, false},
      {"host/path", shape, false},
      {"host name", shape, false},
      {"", shape, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto got = SSHEndpoint(c.in);
    if (c.ok) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.in << " gave " << *got;
      EXPECT_EQ(got.error().Message(), c.want) << c.in;
    }
  }
}

// Follows a header from typed text to the record of an instance, including how headers are merged
// and removed.
TEST(HeaderTest, ParseCanonicalAndWithHeaders) {
  // Blanks around the name and the value go, while the one inside "abc def" stays.
  auto h = ParseHeader("  x-custom-id :  abc def ");
  EXPECT_EQ(h.Name, "X-Custom-Id");
  EXPECT_EQ(h.Value, "abc def");
  EXPECT_FALSE(h.Err);
  // A reserved header still has its canonical name filled in, but the message repeats the spelling
  // that was typed.
  auto reserved = ParseHeader("content-type: text/plain");
  EXPECT_EQ(reserved.Name, "Content-Type");
  EXPECT_EQ(reserved.Err.Message(), "content-type is set by vn and cannot be configured");
  EXPECT_EQ(ParseHeader("no colon").Err.Message(), "header \"no colon\" must have the form \"Name: value\"");
  // A space is not allowed in a header name, so the text comes back without any change of letters.
  EXPECT_EQ(CanonicalHeaderName("bad name"), "bad name");

  Host host;
  host.Headers["X-A"] = "1";
  // An empty value removes a header: X-A goes and X-B is added, which leaves one entry.
  Host changed = host.WithHeaders({{"X-B", "2"}, {"X-A", ""}});
  EXPECT_EQ(changed.Headers, (std::map<std::string, std::string>{{"X-B", "2"}}));
  EXPECT_EQ(host.Headers.size(), 1u);  // the original is untouched
  EXPECT_TRUE(host.WithHeaders({{"X-A", ""}}).Headers.empty());
  // With its last header removed, the host counts as having no settings; the line after shows that
  // X-A alone is enough to make it count.
  EXPECT_FALSE(host.WithHeaders({{"X-A", ""}}).HasSettings());
  EXPECT_TRUE(host.HasSettings());
}

// Compares whole nanosecond counts, so fractions and sums of units must come out exact.
TEST(ParseTimeoutTest, Durations) {
  struct Case {
    const char* in;
    std::chrono::nanoseconds want;
  } good[] = {{"0", 0ns},       {"30s", 30s},   {"5m", 5min},        {"1h30m", 90min}, {"1.5s", 1500ms},
              {"250ms", 250ms}, {"10us", 10us}, {"10\u00b5s", 10us}, {"+2m", 2min},    {"-0s", 0ns}};
  for (const auto& c : good) {
    auto got = ParseTimeout(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // Each input fails for a different reason. "s" has no digits, "1x" no known unit, and "1.s2"
  // reads "1.s" as one second and then finds "2" without a unit. "99999999999h" is about 3.6e23
  // ns, beyond the int64 limit of about 9.2e18. Blanks are not trimmed, so " 5s" fails at its
  // first character.
  for (const char* bad : {"", "5", "-5s", "s", "1x", "1.s2", "99999999999h", " 5s"}) {
    auto got = ParseTimeout(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Message(), "http_timeout must be a duration such as 30s or 5m, or 0 for none");
  }
}

// The owner is the part after the last slash, so "/base" stays with the host, which comes back in
// lower case. "acme" alone has no slash and therefore no host.
TEST(ExtensionOwnerTest, HostAndOwner) {
  auto got = ParseExtensionOwner("HTTPS://Forge.Example.com/base/acme");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Host, "https://forge.example.com/base");
  EXPECT_EQ(got->Owner, "acme");
  EXPECT_FALSE(ParseExtensionOwner("acme"));
}

}  // namespace
}  // namespace vn::settings
