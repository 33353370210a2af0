#include "internal/settings/addresses.h"

#include <gtest/gtest.h>

namespace vn::settings {
namespace {

Instances configured(std::initializer_list<std::pair<const char*, const char*>> entries) {
  Instances out;
  for (const auto& [url, ssh] : entries) {
    Host h;
    h.SSHHost = ssh;
    out[url] = h;
  }
  return out;
}

TEST(AddressesTest, ScpFormAndSSHRemotes) {
  EXPECT_FALSE(RemoteIsSSH("host:2222/owner/repo"));
  EXPECT_TRUE(RemoteIsSSH("git@host:2222/repo"));
  EXPECT_FALSE(RemoteIsSSH("C:/path"));
  EXPECT_TRUE(RemoteIsSSH("host:owner/repo.git"));
  EXPECT_TRUE(RemoteIsSSH("ssh://git@host/owner/repo"));
  EXPECT_FALSE(RemoteIsSSH("https://host/owner/repo"));
  auto u = ParseRemote("git@Host:owner/repo.git");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->String(), "ssh://git@Host/owner/repo.git");
}

TEST(AddressesTest, RepositoryURLs) {
  struct Case {
    Instances instances;
    const char* in;
    const char* host;  // nullptr: failure with want
    std::string want;
  } cases[] = {
      // clang-format off
      {configured({{"https://host/base", ""}}), "https://HOST/base/Owner/Repo.git", "https://host/base", "Owner/Repo"},
      {configured({{"https://host/base", ""}}), "https://host/other/owner/repo", nullptr,
       "repository URL path is ambiguous; use owner/repository or a clone URL"},
      {configured({{"https://host", ""}, {"https://host/base", ""}}), "https://host/base/o/r", "https://host/base", "o/r"},
      {configured({{"https://host", ""}, {"https://host/base", ""}}), "https://host/o/r", "https://host", "o/r"},
      {{}, "https://HOST/owner/repo/issues/5", nullptr,
       "repository URL path is ambiguous; use owner/repository or a clone URL"},
      {{}, "https://HOST/owner/repo/issues/5.git", "https://host/owner/repo", "issues/5"},
      {{}, "https://HOST/sub/owner/repo", "https://host/sub", "owner/repo"},
      {{}, "https://host/owner", nullptr, "repository URL requires owner/repository"},
      {{}, "https://user:secret@host/o/r", nullptr, "repository URLs must not embed credentials"},
      {{}, "ssh://git:pw@host/o/r", nullptr, "repository URLs must not embed credentials"},
      {{}, "https://host/o/r?tab=1", nullptr, "invalid repository URL"},
      {{}, "ftp://host/o/r", nullptr, "invalid repository URL"},
      {configured({{"https://a", "git.example.com"}, {"https://b", "git.example.com:22"}}),
       "git@git.example.com:o/r.git", nullptr, "SSH remote matches multiple instances; select --host"},
      {configured({{"https://host", ""}}), "git@HOST:o/r.git", "https://host", "o/r"},
      {configured({{"https://host", "ssh.host:2222"}}), "ssh://git@ssh.host:2222/o/r", "https://host", "o/r"},
      {configured({{"http://host", ""}, {"https://host", ""}}), "git@host:o/r", nullptr,
       "SSH remote matches multiple instances; select --host"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto got = RepositoryURL(c.in, c.instances);
    if (c.host) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(got->Host, c.host) << c.in;
      EXPECT_EQ(got->Slug, c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in << " gave " << got->Host;
      EXPECT_EQ(got.error().Message(), c.want) << c.in;
    }
  }
  auto dropped = RemoteRepository("https://user:secret@host/o/r", {});
  ASSERT_TRUE(dropped) << dropped.error().Message();
  EXPECT_EQ(dropped->Host, "https://host");
}

TEST(AddressesTest, SSHRemoteErrorExplainsTheFix) {
  auto got = RepositoryURL("ssh://git@HOST:2222/o/r.git", configured({{"https://host", ""}}));
  ASSERT_FALSE(got);
  const auto* e = errors::As<SSHRemoteError>(got.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Endpoint, "host:2222");
  EXPECT_EQ(e->Instance, "https://host");
  EXPECT_EQ(e->Message(),
            "SSH remote does not match a configured instance; if host:2222 is the SSH host of https://host, run vn "
            "config set ssh_host host:2222 --host https://host");
  EXPECT_EQ(e->Fix(), "vn config set ssh_host host:2222 --host https://host");

  auto none = RepositoryURL("git@elsewhere:o/r", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "SSH remote does not match a configured instance; if elsewhere:22 is an instance's SSH host, run vn config "
            "set ssh_host elsewhere:22 --host URL, or set VORNA_INSTANCE_SSH_HOST with VORNA_TOKEN");
  SSHRemoteError env("elsewhere:22", "", true);
  EXPECT_EQ(env.Message(),
            "SSH remote does not match a configured instance; if elsewhere:22 is the SSH host of the VORNA_TOKEN "
            "instance, set VORNA_INSTANCE_SSH_HOST=elsewhere:22");
  EXPECT_EQ(env.Fix(), "set VORNA_INSTANCE_SSH_HOST=elsewhere:22");
  EXPECT_EQ(SSHRemoteError().Message(), "SSH remote does not match a configured instance");
}

TEST(AddressesTest, ResolveHost) {
  const auto httpOnly = configured({{"http://host", ""}});
  const auto both = configured({{"http://host", ""}, {"https://host", ""}});
  EXPECT_EQ(*ResolveHost("HOST", httpOnly), "http://host");
  EXPECT_EQ(*ResolveHost(" host/ ", httpOnly), "http://host");
  EXPECT_EQ(*ResolveHost("HOST", {}), "https://host");
  EXPECT_EQ(*ResolveHost("host:8443/base/", {}), "https://host:8443/base");
  EXPECT_EQ(*ResolveHost("HTTP://host:80", both), "http://host");
  EXPECT_EQ(ResolveHost("host", both).error().Message(),
            "instance \"host\" is configured for both http and https; include the scheme");
  EXPECT_EQ(ResolveHost("user@host", {}).error().Message(),
            "invalid instance \"user@host\": use HOST[:PORT][/PATH] or an http(s) URL");
  EXPECT_EQ(ResolveHost("ada:pw-9q@host/x", {}).error().Message(),
            "invalid instance: an instance address cannot hold a password");
  EXPECT_EQ(ResolveHost("bad host:99", {}).error().Message(),
            "invalid instance \"bad host:99\": use HOST[:PORT][/PATH] or an http(s) URL");
}

TEST(AddressesTest, ParseRepository) {
  const auto instances = configured({{"https://host/base", ""}, {"https://other", ""}});
  struct Case {
    const char* in;
    RepositoryRef want;
  } cases[] = {
      {"repo", {"", "", "repo"}},
      {"Owner/Repo.git", {"", "Owner", "Repo"}},
      {"host/base/o/r", {"https://host/base", "o", "r"}},
      {"HOST/BASE/o/r", {"https://host/base", "o", "r"}},
      {"owner/repo/extra", {"https://owner", "repo", "extra"}},
      {"https://other/O/R", {"https://other", "O", "R"}},
      {"git@other:o/r.git", {"https://other", "o", "r"}},
  };
  for (const auto& c : cases) {
    auto got = ParseRepository(c.in, instances);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(got->Host, c.want.Host) << c.in;
    EXPECT_EQ(got->Owner, c.want.Owner) << c.in;
    EXPECT_EQ(got->Name, c.want.Name) << c.in;
  }
  EXPECT_EQ(ParseRepository("repo", instances)->Slug(), "repo");
  EXPECT_EQ(ParseRepository("Owner/Repo.git", instances)->Slug(), "Owner/Repo");
  for (const char* bad : {"a/b/c/d", "o/", "a b/c", ".."}) {
    auto got = ParseRepository(bad, instances);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Message(),
              "invalid repository \"" + std::string(bad) + "\": use OWNER/REPO, HOST/OWNER/REPO or a URL");
  }
  // A name with a control or format character, or bytes that are no UTF-8,
  // is refused, whether written as a slug or escaped in a URL's path.
  for (const char* bad : {"o/r\x1b[2J", "o/r\x1b]0;title\x07", "o\x7f/r", "o/r\xc2\x9b", "o/\xe2\x80\xaer", "o/r\xff",
                          "https://other/o/r%1B%5B2J"}) {
    auto got = ParseRepository(bad, instances);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Message().find('\x1b'), std::string::npos) << got.error().Message();
  }
  EXPECT_EQ(ParseRepository("host/o/r", configured({{"http://host", ""}, {"https://host", ""}})).error().Message(),
            "instance \"host\" is configured for both http and https; include the scheme");
}

TEST(AddressesTest, WithoutCredentialsAndDefaultSSHHost) {
  EXPECT_EQ(WithoutCredentials("https://user:pw@host/o/r.git?x=1#f"), "https://host/o/r.git");
  EXPECT_EQ(WithoutCredentials("ssh://git:pw@host/o/r"), "ssh://git@host/o/r");
  EXPECT_EQ(WithoutCredentials("git@host:o/r"), "git@host:o/r");
  EXPECT_EQ(WithoutCredentials("https://user:p w@host%zz/o"), "");
  EXPECT_EQ(WithoutCredentials("https://host%zz/o"), "https://host%zz/o");
  EXPECT_EQ(DefaultSSHHost("https://Host:8443/base"), "Host");
  EXPECT_EQ(DefaultSSHHost("https://[::1]:8443"), "[::1]");
  EXPECT_TRUE(ValidSlug("o/r"));
  EXPECT_FALSE(ValidSlug("o/r/x"));
  EXPECT_FALSE(ValidSlug("o/.."));
}

}  // namespace
}  // namespace vn::settings
