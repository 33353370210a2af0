#include "internal/git/selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

// Holds just the members that the templates in the header read or write, which is enough for them
// to accept a map of it.
struct FakeHost {
  std::map<std::string, int> Users;
  bool Insecure = false;
  std::string SSHHost;
};
using Instances = std::map<std::string, FakeHost>;

Getenv envOf(std::map<std::string, std::string> vars) {
  // The map is captured by value, so a test can change its own copy afterwards without affecting a
  // lookup it has already made.
  return [vars](std::string_view k) {
    auto it = vars.find(std::string(k));
    // An unset variable reads as an empty string, so the code under test cannot tell unset from
    // empty.
    return it == vars.end() ? std::string() : it->second;
  };
}

// A stand-in for ResolveHost: a URL stays, a bare host gets https://; "bad"
// does not resolve.
Result<std::string> resolve(const std::string& v) {
  // The match is on any part of the text, so names holding "bad" cannot be used for instances that
  // should resolve.
  if (v.find("bad") != std::string::npos) return Fail(errors::New("invalid instance \"" + v + "\""));
  return v.find("://") == std::string::npos ? "https://" + v : v;
}

// A stand-in for ParseRepository: NAME, OWNER/NAME, HOST/OWNER/NAME.
Result<RepoRef> parse(const std::string& t) {
  auto parts = text::Split(t, "/");
  // A colon anywhere is refused, full URLs included. That makes "a:b" and "/srv/a:b" handy texts
  // that do not parse.
  if (t.empty() || t.find(':') != std::string::npos || parts.size() > 3) {
    return Fail(errors::New("invalid repository " + text::Quote(t) + ": use OWNER/REPO, HOST/OWNER/REPO or a URL"));
  }
  // The number of parts decides: "r" is a name, "o/r" adds the owner, and "h.example/o/r" adds the
  // instance.
  if (parts.size() == 1) return RepoRef{"", "", parts[0]};
  if (parts.size() == 2) return RepoRef{"", parts[0], parts[1]};
  // The scheme is added so that the host has the same form as a resolved instance.
  return RepoRef{"https://" + parts[0], parts[1], parts[2]};
}

TEST(Selection, SourceWords) {
  // A remote with an empty name is still worded as a remote, while "remote" without the space, two
  // lines down, passes through unchanged.
  EXPECT_EQ(DescribeSource("remote "), "git remote \"\"");
  // The quoting also escapes the tab, so an odd remote name cannot disturb the layout of a
  // message.
  EXPECT_EQ(DescribeSource("remote up\tx"), "git remote \"up\\tx\"");
  EXPECT_EQ(DescribeSource("remote"), "remote");
  EXPECT_EQ(DescribeSource("argument"), "the repository argument");
  EXPECT_EQ(DescribeSource("--repo"), "--repo");
  for (auto s : {"remote origin", "git config vn.repository"}) EXPECT_TRUE(RepoFromClone(s)) << s;
  for (auto s : {"--repo", "argument", "VORNA_CLI_REPO"}) EXPECT_FALSE(RepoFromClone(s)) << s;
  // The cut is at the first slash, so the later one stays in the name.
  EXPECT_EQ(OwnerName("a/b/c"), (std::pair<std::string, std::string>{"a", "b/c"}));
  EXPECT_EQ(OwnerName("solo"), (std::pair<std::string, std::string>{"solo", ""}));
  EXPECT_TRUE(ExplicitUser("me", "VORNA_CLI_USER"));
  // The source word alone is not enough; there must be a user as well.
  EXPECT_FALSE(ExplicitUser("", "--user"));
  EXPECT_FALSE(ExplicitUser("me", "active instance account"));
}

TEST(Selection, EnvironmentInstance) {
  // The rows walk the order: the first variable wins, an empty one is passed over, and " b " keeps
  // its spaces. The server variables need both a token and VORNA_ACTIONS spelled exactly "true",
  // so "True" or a missing token gives nothing.
  struct {
    std::map<std::string, std::string> env;
    std::string value, name;
  } cases[] = {
      {{{"VORNA_CLI_HOST", "a"}, {"VORNA_INSTANCE_URL", "b"}}, "a", "VORNA_CLI_HOST"},
      {{{"VORNA_CLI_HOST", ""}, {"VORNA_INSTANCE_URL", " b "}}, " b ", "VORNA_INSTANCE_URL"},
      {{{"VORNA_SERVER_URL", "c"}, {"VORNA_TOKEN", "t"}}, "", ""},
      {{{"VORNA_SERVER_URL", "c"}, {"VORNA_TOKEN", "t"}, {"VORNA_ACTIONS", "True"}}, "", ""},
      {{{"VORNA_SERVER_URL", "c"}, {"VORNA_ACTIONS", "true"}}, "", ""},
      {{{"VORNA_SERVER_URL", "c"}, {"VORNA_TOKEN", "t"}, {"VORNA_ACTIONS", "true"}}, "c", "VORNA_SERVER_URL"},
      {{{"GITHUB_SERVER_URL", "d"}, {"VORNA_TOKEN", "t"}, {"VORNA_ACTIONS", "true"}}, "d", "GITHUB_SERVER_URL"},
  };
  for (const auto& c : cases) {
    auto got = EnvHost(envOf(c.env));
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.name, c.name);
  }
}

TEST(Selection, HostRules) {
  // Written with b first on purpose: the map sorts its keys, so the message must list a before b.
  std::map<std::string, bool> two{{"https://b.example", true}, {"https://a.example", true}};
  // An empty err marks a row that should succeed, and host and source are compared for those rows
  // alone; code is read when err is set.
  struct Case {
    std::string name;
    HostChoice start;
    HostInputs in;
    std::string host, source;  // on success
    std::string err;
    int code = 0;
  };
  auto inputs = [&](auto fill) {
    HostInputs in;
    in.resolve = resolve;
    fill(in);
    return in;
  };
  // clang-format off
  Case cases[] = {
      {"two instances, none chosen", {}, inputs([&](HostInputs& i) { i.selectable = two; }), "", "",
       "instance required: select --host or set default_host (instances: https://a.example, https://b.example)", 2},
      {"no instance", {}, inputs([](HostInputs&) {}), "", "",
       "no instance selected; log in with vn auth login, or pass --host", 4},
      {"only instance with an account", {},
       inputs([](HostInputs& i) { i.selectable = {{"https://a.example", true}}; }), "https://a.example",
       "only instance with an account", "", 0},
      {"only configured instance", {},
       inputs([](HostInputs& i) { i.selectable = {{"https://a.example", false}}; }), "https://a.example",
       "only configured instance", "", 0},
      {"default_host beats the only instance", {},
       inputs([](HostInputs& i) {
         // The preference is set along with a sole instance that would also qualify, so the result
         // shows which of them is asked first.
         i.defaultHost = "https://d.example";
         i.selectable = {{"https://a.example", true}};
       }),
       "https://d.example", "config.yml default_host", "", 0},
      {"environment beats default_host", {},
       inputs([](HostInputs& i) {
         i.env = {"e.example", "VORNA_INSTANCE_URL"};
         i.defaultHost = "https://d.example";
       }),
       "https://e.example", "VORNA_INSTANCE_URL", "", 0},
      {"environment instance that does not resolve", {},
       inputs([](HostInputs& i) { i.env = {"bad", "VORNA_CLI_HOST"}; }), "", "",
       "invalid VORNA_CLI_HOST: invalid instance \"bad\"", 2},
      {"token without an instance", {},
       inputs([&](HostInputs& i) {
         // A sole instance is at hand, yet the token must be refused and not paired with it.
         i.envToken = true;
         i.selectable = {{"https://a.example", true}};
       }),
       "", "", "VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL naming its instance", 2},
      {"--host agrees with the repository", {"https://a.example", "--repo"},
       inputs([](HostInputs& i) { i.hostFlag = "a.example"; }), "https://a.example", "--host", "", 0},
      {"--host against --repo", {"https://a.example", "--repo"},
       inputs([](HostInputs& i) { i.hostFlag = "b.example"; }), "", "",
       "--host https://b.example cannot be combined with https://a.example from --repo", 2},
      {"--host against the clone", {"https://a.example", "remote origin"},
       inputs([](HostInputs& i) {
         i.hostFlag = "b.example";
         // This flag, not the source word, selects the "does not match" wording; the row above
         // leaves it false and gets "cannot be combined".
         i.repoFromClone = true;
       }),
       "", "", "--host https://b.example does not match the instance https://a.example of remote origin", 2},
      {"--host that does not resolve", {}, inputs([](HostInputs& i) { i.hostFlag = "bad"; }), "", "",
       "invalid instance \"bad\"", 2},
      {"repository's instance kept", {"https://r.example", "VORNA_CLI_REPO"},
       inputs([](HostInputs& i) { i.defaultHost = "https://d.example"; }), "https://r.example", "VORNA_CLI_REPO", "", 0},
  };
  // clang-format on
  for (auto& c : cases) {
    // SelectHost writes into its argument, so each row works on a copy of its starting choice.
    HostChoice choice = c.start;
    // Rows about the environment, default_host and the sole instance go through here as well,
    // since SelectHost hands over to DefaultHost.
    auto err = SelectHost(choice, c.in);
    if (c.err.empty()) {
      ASSERT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_EQ(choice.Host, c.host) << c.name;
      EXPECT_EQ(choice.HostSource, c.source) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message(), c.err) << c.name;
      // The code is checked apart from the text: 4 for having no instance at all, 2 for the other
      // refusals in the table.
      EXPECT_EQ(clierr::ExitCode(err), c.code) << c.name;
    }
  }
  HostChoice none;
  auto err = SelectHost(none, cases[0].in);
  // The typed error must still be found beneath the wrapper that adds the exit code, so that
  // callers can get at the list of instances.
  auto* req = errors::As<InstanceRequiredError>(err);
  ASSERT_NE(req, nullptr);
  EXPECT_TRUE(req->loggedIn);
  EXPECT_EQ(req->instances.size(), 2u);

  // These checks pick rows by their index, so a new row has to go after the fifth to leave them
  // pointing at the same cases.
  EXPECT_TRUE(CloneInstanceApplies(cases[0].in));
  EXPECT_FALSE(CloneInstanceApplies(cases[2].in));  // exactly one selectable
  EXPECT_FALSE(CloneInstanceApplies(cases[4].in));  // default_host
}

TEST(Selection, InstanceMaps) {
  FakeHost withAccount;
  withAccount.Users["me"] = 1;
  // Instance a has an account and b has none; the checks on this map below depend on that
  // difference.
  Instances m{{"https://a.example", withAccount}, {"https://b.example", FakeHost{}}};
  auto sel = SelectableInstances(m);
  EXPECT_EQ(sel.size(), 1u);
  EXPECT_TRUE(sel.count("https://a.example"));
  Instances bare{{"https://b.example", FakeHost{}}, {"https://c.example", FakeHost{}}};
  // With no account anywhere the filter would leave nothing, so the whole map comes back.
  EXPECT_EQ(SelectableInstances(bare).size(), 2u);

  auto only = RepositoryHosts(m, "b.example", resolve);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->size(), 1u);
  // Narrowing to an unknown instance would leave an empty map to match against, so all entries are
  // kept.
  EXPECT_EQ(RepositoryHosts(m, "z.example", resolve)->size(), 2u);  // not configured: all
  EXPECT_EQ(RepositoryHosts(m, "", resolve)->size(), 2u);
  EXPECT_EQ(clierr::ExitCode(RepositoryHosts(m, "bad", resolve).error()), 2);

  EXPECT_TRUE(CanActOn("https://a.example", "", m, resolve));
  EXPECT_FALSE(CanActOn("https://b.example", "", m, resolve));  // no account
  // An instance that was named needs no account: b has none and is accepted, because naming it is
  // what counts.
  EXPECT_TRUE(CanActOn("https://b.example", "b.example", m, resolve));
  // Naming b rules out a, although a has an account.
  EXPECT_FALSE(CanActOn("https://a.example", "b.example", m, resolve));
  // A name that does not resolve matches no instance and gives a plain false, not an error.
  EXPECT_FALSE(CanActOn("https://a.example", "bad", m, resolve));

  // Refusing an "@" is enough to have one value that passes and one that fails.
  auto endpoint = [](const std::string& v) -> Error {
    return v.find('@') == std::string::npos ? Error() : errors::New("ssh_host must be a hostname or host:port");
  };
  // Without a token the variables are ignored, invalid or not.
  auto ignored = EnvironmentHosts(m, envOf({{"VORNA_INSTANCE_URL", "a.example"}, {"VORNA_INSTANCE_INSECURE", "yes"}}),
                                  resolve, endpoint);
  // "yes" is no valid boolean here, as a later check shows, so success means that the value was
  // not even parsed.
  ASSERT_TRUE(ignored);
  EXPECT_FALSE(ignored->at("https://a.example").Insecure);

  // new.example is not in the map, so the overrides also have to create its entry. "T" is one of
  // the spellings accepted as true.
  std::map<std::string, std::string> env{{"VORNA_TOKEN", "t"},
                                         {"VORNA_INSTANCE_URL", "new.example"},
                                         {"VORNA_INSTANCE_INSECURE", "T"},
                                         {"VORNA_INSTANCE_SSH_HOST", "ssh.new:2222"}};
  auto over = EnvironmentHosts(m, envOf(env), resolve, endpoint);
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->at("https://new.example").Insecure);
  EXPECT_EQ(over->at("https://new.example").SSHHost, "ssh.new:2222");
  EXPECT_EQ(m.count("https://new.example"), 0u);  // the given map is untouched

  env["VORNA_INSTANCE_INSECURE"] = "yes";
  auto bad = EnvironmentHosts(m, envOf(env), resolve, endpoint);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid VORNA_INSTANCE_INSECURE \"yes\": it must be true or false");
  EXPECT_EQ(clierr::ExitCode(bad.error()), 2);
  // The boolean is checked before the SSH host, so it is emptied to let the run reach the second
  // check. Empty means no override, not an invalid value.
  env["VORNA_INSTANCE_INSECURE"] = "";
  env["VORNA_INSTANCE_SSH_HOST"] = "git@ssh.new";
  auto badSSH = EnvironmentHosts(m, envOf(env), resolve, endpoint);
  ASSERT_FALSE(badSSH);
  EXPECT_EQ(badSSH.error().Message(),
            "invalid VORNA_INSTANCE_SSH_HOST \"git@ssh.new\": ssh_host must be a hostname or host:port");
  // An environment instance that does not resolve leaves the map alone.
  env["VORNA_INSTANCE_URL"] = "bad";
  // The SSH host is still invalid at this point, but the instance is resolved first and the
  // function returns the two original entries before looking at it.
  EXPECT_EQ(EnvironmentHosts(m, envOf(env), resolve, endpoint)->size(), 2u);
}

// The defaults describe a command that names no repository itself, so most rows need just the
// first argument.
RepoRequest needs(bool needsRepo, std::string repo = "", std::string source = "", bool explicitOnly = false) {
  RepoRequest r;
  r.needsRepo = needsRepo;
  r.repo = std::move(repo);
  r.repoSource = std::move(source);
  r.explicitRepoOnly = explicitOnly;
  return r;
}

TEST(Selection, RepositorySourceOrder) {
  // The field text is the repository expected back and source its source word. A row with err set
  // expects a refusal instead, and its other two fields are not read.
  struct Case {
    std::string name;
    RepoRequest req;
    std::string repoFlag;
    bool repoArgument;
    std::string envRepo;
    std::string text, source;
    std::string err;
  } cases[] = {
      {"--repo beats the environment", needs(true), "o/r", false, "e/x", "o/r", "--repo", ""},
      {"a repository argument", needs(true), "o/r", true, "", "o/r", "argument", ""},
      {"environment for a command without a repository", needs(false), "", false, "h.example/e/x", "h.example/e/x",
       "VORNA_CLI_REPO", ""},
      {"explicit only", needs(true, "", "", true), "", false, "e/x", "", "", ""},
      {"the clone", needs(true), "", false, "", "https://c.example/c/r", "remote origin", ""},
      {"nothing needed", needs(false), "", false, "", "", "", ""},
      {"a reference agrees with --repo naming the instance", needs(true, "O/R", "O/R#3"), "h.example/o/r", false, "",
       "h.example/o/r", "--repo", ""},
      {"a reference alone", needs(true, "o/r", "o/r#3"), "", false, "e/x", "o/r", "o/r#3", ""},
      {"a reference against --repo", needs(true, "o/r", "o/r#3"), "h.example/o/other", false, "", "", "",
       "o/r#3 points to o/r but --repo is h.example/o/other"},
      {"a bare --repo name agrees with the owner", needs(true, "o/r", "o/r#3"), "r", false, "", "o/r", "o/r#3", ""},
      {"instances differ", needs(true, "a.example/o/r", "URL"), "b.example/o/r", false, "", "", "",
       "URL points to o/r but --repo is b.example/o/r"},
      {"--repo does not parse", needs(true, "o/r", "o/r#3"), "a:b", false, "", "", "",
       "invalid repository \"a:b\": use OWNER/REPO, HOST/OWNER/REPO or a URL"},
  };
  for (const auto& c : cases) {
    RepoSourceInputs in;
    in.repoFlag = c.repoFlag;
    in.repoArgument = c.repoArgument;
    in.envRepo = c.envRepo;
    in.parse = parse;
    // The clone search always succeeds and overwrites the source, so a row that expects another
    // source, or an empty one, also proves that the search was not reached.
    in.discover = [](std::string& source) -> Result<std::string> {
      source = "remote origin";
      return std::string("https://c.example/c/r");
    };
    // Starts out empty for each row, so the rows where nothing is chosen can check that it was
    // left alone.
    std::string source;
    auto got = RepositorySource(c.req, in, source);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
      // The refusals in this table are disagreements with --repo or a --repo that does not parse,
      // and both are usage errors.
      EXPECT_EQ(clierr::ExitCode(got.error()), 2) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.text) << c.name;
    EXPECT_EQ(source, c.source) << c.name;
  }
}

// The git fixture is needed because a bare name is looked up among the remotes of a real clone.
class SelectRepositoryTest : public testing::GitFixture {};

TEST_F(SelectRepositoryTest, BareRemoteNamesAndRemotesThatNameNoRepository) {
  auto dir = repo("r");
  // The remote is added before the probe and its cache exist, so the first lookup already sees it.
  sh(dir, {"remote", "add", "origin", "https://a.example/o/r"});
  System probe;
  probe.Reads = std::make_shared<ReadCache>();
  Context bg = Context::Background();
  SelectInputs in;
  in.parse = parse;
  auto sshErr = errors::New("SSH remote does not match a configured instance");
  in.isSSHError = [&](const Error& e) { return e == sshErr; };

  // "origin" parses well as a bare name, so it is refused for being a remote and not for its form.
  auto hinted = SelectRepository(bg, probe, dir, "origin", "--repo", in);
  ASSERT_FALSE(hinted);
  EXPECT_EQ(hinted.error().Message(),
            "invalid repository \"origin\": use OWNER/REPO, HOST/OWNER/REPO or a URL; did you mean --remote origin?");
  EXPECT_EQ(clierr::ExitCode(hinted.error()), 2);
  // A command that ignores --remote must not advise it, so the same refusal comes without the
  // hint.
  in.ignoresRemote = true;
  EXPECT_EQ(SelectRepository(bg, probe, dir, "origin", "argument", in).error().Message(),
            "invalid repository \"origin\": use OWNER/REPO, HOST/OWNER/REPO or a URL");
  in.ignoresRemote = false;

  // "proj" is no remote of this clone, so the bare name passes and its owner stays empty; the slug
  // is then the name alone.
  auto bare = SelectRepository(bg, probe, dir, "proj", "--repo", in);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Slug(), "proj");
  auto full = SelectRepository(bg, probe, dir, "h.example/o/r", "--repo", in);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Host, "https://h.example");

  // The name "local" in the message is cut from the source word. The clone has no such remote, and
  // none is needed, because the text already fails to parse.
  auto fromRemote = SelectRepository(bg, probe, dir, "/srv/a:b", "remote local", in);
  ASSERT_FALSE(fromRemote);
  EXPECT_EQ(fromRemote.error().Message(),
            "Git remote \"local\" (/srv/a:b) names no Vorna repository; pass --repo OWNER/REPO or --remote NAME");
  // An SSH-remote error keeps its own advice.
  in.parse = [&](const std::string&) -> Result<RepoRef> { return Fail(sshErr); };
  // The source is a remote again, but the error is now the SSH one, so it must not be swapped for
  // the "names no Vorna repository" message. It is wrapped to carry exit code 2 and can still be
  // found with Is.
  auto ssh = SelectRepository(bg, probe, dir, "git@x:o/r", "remote origin", in);
  ASSERT_FALSE(ssh);
  EXPECT_TRUE(errors::Is(ssh.error(), sshErr));
  EXPECT_EQ(clierr::ExitCode(ssh.error()), 2);
}

}  // namespace
}  // namespace vn::git
