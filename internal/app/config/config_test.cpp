/*
 * Runs vn config commands in-process through a Harness and compares the exit code, both output
 * streams and the files under the harness directory with literal text. A test seeds config.yml or
 * hosts.yml, sets variables in h.env, calls h.run, and often feeds one run's stored result into
 * the next, so steps that share a Harness depend on their order. The two ConfigKeys tests walk the
 * key tables in settings, so a new row there is covered without an edit here. The policy tests
 * call Execute themselves, because the policy file is set through the dependencies.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/tables.h"
#include "internal/platform/text/text.h"
#include "internal/settings/keys.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A hosts.yml with one instance and one account. The instance is stored under its full https URL,
// while several tests select it as plain vorna.example.com, so they also exercise the step that
// turns a bare host into the URL.
const char* const oneInstance =
    "hosts:\n"
    "  https://vorna.example.com:\n"
    "    user: alice\n"
    "    users:\n"
    "      alice: {auth_method: token, credential_store: file}\n";

// The key lists (completion, --json fields, messages) are the keys vn config
// serves: each one listed is answered at the account level, each row that
// is neither shown nor set is left out, and each key only shown is set at
// no level.
TEST(ConfigKeys, Tables) {
  const auto& all = settingKeys();
  const auto& settable = settableKeys();
  // Sorted order comes first because the binary searches below rely on it. EXPECT does not stop
  // the test, so when this line fails the later failures may only be its consequence.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Finds a repeated key only because equal keys are neighbours in a sorted list.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (const auto& k : settable) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), k)) << k;
  // Hands each row's name, shown and settable to the callback. The callback sees the three tables
  // as one sequence and cannot tell which level a row belongs to.
  auto rows = [&](auto each) {
    for (const auto& k : settings::PreferenceKeys) each(k.name, k.shown, k.settable);
    for (const auto& k : settings::InstanceKeys) each(k.name, k.shown, k.settable);
    for (const auto& k : settings::AccountKeys) each(k.name, k.shown, k.settable);
  };
  // Gathers names over all three tables before anything is compared, since a key counts as
  // settable when at least one row sets it, whatever the other rows of that name say.
  std::set<std::string> setSomewhere;
  rows([&](std::string_view name, bool shown, bool sets) {
    if (sets) setSomewhere.emplace(name);
    if (!shown && !sets) {
      EXPECT_FALSE(std::binary_search(all.begin(), all.end(), name)) << name;
    }
  });
  // Compares in both directions: a listed key that some row sets must be in the settable list, and
  // a listed key that no row sets must be absent from it.
  for (const auto& k : all)
    EXPECT_EQ(std::binary_search(settable.begin(), settable.end(), k), setSomewhere.contains(k)) << k;

  Harness h;
  h.dir.Write("config/hosts.yml", oneInstance);
  // With both --host and --user selected, preferences, instance settings and account settings must
  // all answer. Only the exit code counts here, as an unset key may print an empty value.
  for (const auto& k : all) {
    auto o = h.run({"config", "get", k, "--host", "vorna.example.com", "--user", "alice"});
    EXPECT_EQ(o.code, 0) << k << ": " << o.err;
  }
}

// The help pages and the variables are the table's: vn config set's help
// names every key it sets and has each preference's line, vn config's help
// names each with its words, vn help environment lists every row's variable,
// and each variable is read as the source of its key's value.
TEST(ConfigKeys, HelpAndVariablesFollowTheTable) {
  Harness h;
  auto flat = [](std::string s) {  // wrapped lines joined again
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
  };
  // The overview is flattened because a key and its choices may be wrapped over two lines, which
  // would defeat the substring search. The help of set is searched as printed, so a preference's
  // help text has to stand there unbroken.
  const std::string overview = flat(h.run({"config", "--help"}).out);
  const std::string set = h.run({"config", "set", "--help"}).out;
  const std::string environment = h.run({"help", "environment"}).out;
  // A row that is not settable is not looked for in the help pages, but its variable must still
  // appear in the environment help.
  auto named = [&](const auto& keys) {
    for (const auto& k : keys) {
      const std::string name(k.name);
      if (k.settable) {
        EXPECT_THAT(set, HasSubstr(name));
        EXPECT_THAT(overview, HasSubstr(name));
      }
      if (!k.environment.empty()) {
        EXPECT_THAT(environment, HasSubstr(std::string(k.environment))) << name;
      }
    }
  };
  named(settings::PreferenceKeys);
  named(settings::InstanceKeys);
  named(settings::AccountKeys);
  for (const auto& k : settings::PreferenceKeys) {
    const std::string name(k.name);
    if (!k.help.empty()) {
      EXPECT_THAT(set, HasSubstr(std::string(k.help))) << name;
    }
    // Rows with a non-empty aside are left out, because the plain "name (choices)" wording is
    // expected only where there is no such text.
    if (k.settable && !k.choices.empty() && k.aside.empty()) {
      EXPECT_THAT(overview, HasSubstr(name + " (" + settings::ChoiceText(k.choices) + ")"));
    }
    // A value each key takes, and one its rule refuses.
    const std::string value = !k.choices.empty() ? std::string(k.choices.back()) : k.check ? "30s" : "x";
    // Builds a new Harness for each call, so a variable or config.yml from one check cannot
    // influence the next. The sample value is the last choice if the row has choices, "30s" if it
    // has a check, and "x" otherwise.
    auto get = [&](const std::map<std::string, std::string>& env, const std::string& config = "") {
      Harness e;
      for (const auto& [n, v] : env) e.env[n] = v;
      if (!config.empty()) e.dir.Write("config/config.yml", config);
      return e.run({"config", "get", name, "--show-source"});
    };
    if (!k.environment.empty()) {
      const std::string variable(k.environment);
      auto o = get({{variable, value}});
      EXPECT_EQ(o.out, value + "\t" + variable + "\n") << name << ": " << o.err;
      // A bad value is tried only where the row has choices or a check to refuse it, and where
      // environmentSets is empty. Rows outside this condition get no refusal test.
      if (k.environmentSets.empty() && (!k.choices.empty() || k.check)) {
        o = get({{variable, "not-a-value"}});
        EXPECT_EQ(o.code, 2) << name;
        EXPECT_THAT(o.err, HasSubstr("invalid " + variable + " \"not-a-value\"")) << name;
      }
    }
    // A general variable counts only where config.yml is silent, and the
    // program's own wins over it.
    for (auto fallback : k.fallbacks) {
      const std::string variable(fallback);
      auto o = get({{variable, value}});
      EXPECT_EQ(o.out, value + "\t" + variable + "\n") << name << ": " << o.err;
      // The literals "kept" and "own" are used for each row with fallbacks, whatever its rule. A
      // fallback added to a row with fixed choices would need sample values that the row accepts.
      o = get({{variable, value}}, name + ": kept\n");
      EXPECT_EQ(o.out, "kept\tconfig.yml\n") << name << ": " << o.err;
      if (!k.environment.empty()) {
        // Both variables are set in the same run, so the output shows which one wins: "own"
        // together with the name of the program's variable, not the fallback's.
        o = get({{variable, value}, {std::string(k.environment), "own"}});
        EXPECT_EQ(o.out, "own\t" + std::string(k.environment) + "\n") << name << ": " << o.err;
      }
    }
  }
}

TEST(Config, SetThenGet) {
  Harness h;
  // The confirmation on stderr is looked for with outTTY on. It is switched off again for the get,
  // whose output must be the bare value and a newline.
  h.outTTY = true;
  auto o = h.run({"config", "set", "git_protocol", "ssh"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Set git_protocol to ssh"));
  EXPECT_THAT(h.dir.Read("config/config.yml").value_or(""), HasSubstr("git_protocol: ssh"));
  h.outTTY = false;
  o = h.run({"config", "get", "git_protocol"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "ssh\n");

  // Back to the default: the key leaves the file, the line names the value.
  h.outTTY = true;
  o = h.run({"config", "set", "git_protocol", "https"});
  EXPECT_THAT(o.err, HasSubstr("Set git_protocol to https"));
  EXPECT_THAT(h.dir.Read("config/config.yml").value_or(""), Not(HasSubstr("git_protocol")));
  // An empty value is accepted for editor and reported as cleared rather than set. Keys with fixed
  // choices differ: an empty git_protocol is refused in the next test.
  o = h.run({"config", "set", "editor", ""});
  EXPECT_THAT(o.err, HasSubstr("Cleared editor"));
}

TEST(Config, RefusedSetsWriteNothing) {
  // The key is read as args[2] in the failure messages, so a new case needs at least three
  // arguments with the key in third place.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"config", "set", "color", "purple"}, "color must be auto, always, or never"},
      {{"config", "set", "git_protocol", ""}, "git_protocol must be https or ssh"},
      {{"config", "set", "http_timeout", "soon"}, "http_timeout must be a duration"},
      {{"config", "set", "user", "bob"}, "the active account changes with vn auth switch"},
      {{"config", "set", "Upper", "x"}, "cannot set \"Upper\"; preferences: browser, color,"},
      {{"config", "set", "version", "2"}, "cannot set \"version\""},
      {{"config", "set", "aliases", "x"}, "aliases are managed with vn alias"},
      {{"config", "set", "ssh_key", "x"}, "ssh_key is an account setting"},
      {{"config", "set", "insecure", "true"}, "insecure is an instance setting"},
      {{"config", "set", "ssh_key", "x", "--user", "alice"}, "account settings require both --host and --user"},
  };
  for (const auto& c : cases) {
    Harness h;
    // The file is seeded so that "nothing written" can be checked as exact, unchanged content.
    // With no file at the start, a refused set that created one with other content would be harder
    // to tell apart.
    h.dir.Write("config/config.yml", "editor: vi\n");
    auto o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.args[2];
    EXPECT_THAT(o.err, HasSubstr(c.err)) << c.args[2];
    EXPECT_EQ(h.dir.Read("config/config.yml").value_or(""), "editor: vi\n") << c.args[2];
  }
}

TEST(Config, UnknownPreferenceKeptButNotListed) {
  Harness h;
  // A name outside the tables is stored with a notice and exit code 0, whereas "Upper" is refused
  // in the test above. Afterwards get answers it, but list leaves it out.
  auto o = h.run({"config", "set", "later.feature", "on"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("later.feature is not a known setting; vn keeps it in config.yml but does not use it"));
  EXPECT_EQ(h.run({"config", "get", "later.feature"}).out, "on\n");
  EXPECT_THAT(h.run({"config", "list"}).out, Not(HasSubstr("later.feature")));
}

TEST(Config, ListAndJSON) {
  Harness h;
  auto o = h.run({"config", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // One line for each preference its row shows, in key order.
  std::vector<std::string> listed, shown;
  // Takes the text before the first tab as the key. The output ends in a newline, so the split
  // yields an empty last piece, which must be skipped. A line without a tab would be taken whole,
  // since find then returns npos.
  for (auto line : text::Split(o.out, "\n"))
    if (!line.empty()) listed.emplace_back(line.substr(0, line.find('\t')));
  for (const auto& k : settings::PreferenceKeys)
    if (k.shown) shown.emplace_back(k.name);
  // The table's rows need not be in key order, while the listing must be, so the expected names
  // are sorted before the comparison.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(listed, shown) << o.out;
  // A list setting must come out as a JSON array even when empty, not as an empty string or null.
  o = h.run({"config", "list", "--json", "color,extension_hosts"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"color\":\"auto\",\"extension_hosts\":[]}\n");

  o = h.run({"config", "get", "editor", "--json", "color"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--json field color cannot be combined with key editor"));
  // With --show-source, the JSON field turns from a plain value into an object holding source and
  // value. The mismatch above is a usage error because the key and the field name different
  // settings.
  o = h.run({"config", "get", "color", "--json", "color", "--show-source"});
  EXPECT_EQ(o.out, "{\"color\":{\"source\":\"default\",\"value\":\"auto\"}}\n");
}

TEST(Config, Sources) {
  // The cases fix the precedence and what counts as being set. An empty editor in config.yml still
  // beats VISUAL, so the output is an empty value, a tab and config.yml. A color written as auto
  // is credited to the file although it equals the default.
  struct Case {
    std::string name;
    std::string config;
    std::map<std::string, std::string> env;
    std::string key;
    std::string want;
  } cases[] = {
      // clang-format off
      {"program variable", "", {{"VORNA_CLI_EDITOR", "nano"}, {"VISUAL", "vim"}}, "editor", "nano\tVORNA_CLI_EDITOR\n"},
      {"general variable", "", {{"VISUAL", "vim"}}, "editor", "vim\tVISUAL\n"},
      {"file holds an empty editor", "editor: \"\"\n", {{"VISUAL", "vim"}}, "editor", "\tconfig.yml\n"},
      {"written with its default", "color: auto\n", {}, "color", "auto\tconfig.yml\n"},
      {"not in the file", "", {}, "color", "auto\tdefault\n"},
      {"fresh version", "", {}, "version", "1\tdefault\n"},
      {"any value disables", "", {{"VORNA_CLI_NO_EXTENSIONS", "0"}}, "extensions", "disabled\tVORNA_CLI_NO_EXTENSIONS\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    // An empty config means that no file is written at all, which is a different state from an
    // existing empty file.
    if (!c.config.empty()) h.dir.Write("config/config.yml", c.config);
    for (const auto& [k, v] : c.env) h.env[k] = v;
    auto o = h.run({"config", "get", c.key, "--show-source"});
    EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, c.want) << c.name;
  }
}

TEST(Config, PolicyBeatsEnvironment) {
  Harness h;
  auto policy = h.dir.Write("policy.yml", "extensions: disabled\n");
  // The variable and the policy both give "disabled", so the value alone could not show which one
  // won; only the source column does.
  h.env["VORNA_CLI_NO_EXTENSIONS"] = "1";
  auto deps = h.deps();
  deps.PolicyFile = policy;
  // The cast is unchecked, so it holds only while the harness supplies a terminal::Buffer as its
  // output stream. The buffer is fetched before deps is passed to Execute and read afterwards.
  auto out = std::static_pointer_cast<terminal::Buffer>(deps.Streams.Out);
  auto err = Execute(Context::Background(), {"config", "get", "extensions", "--show-source"}, deps);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out->String(), "disabled\tpolicy " + policy + "\n");
}

// A list in force is what both config.yml and the policy allow; two lists
// that share nothing allow nothing, which must not read as no rule.
TEST(Config, PolicyListsInForce) {
  // In the shared case, config.yml allows a and b and the policy allows b, so b remains. The
  // source names the policy in all four cases, even where config.yml also narrowed the list. The
  // owner case uses one host with two owners, so the owner part must be compared too.
  struct Case {
    std::string name;
    std::string config;
    std::string policy;
    std::string key;
    std::string want;
  } cases[] = {
      // clang-format off
      {"hosts shared", "extension_hosts: [https://a.example.com, https://b.example.com]\n",
       "extension_hosts: [https://b.example.com]\n", "extension_hosts", "https://b.example.com"},
      {"hosts of the policy alone", "", "extension_hosts: [https://b.example.com]\n", "extension_hosts",
       "https://b.example.com"},
      {"hosts disjoint", "extension_hosts: [https://a.example.com]\n", "extension_hosts: [https://b.example.com]\n",
       "extension_hosts", "none: config.yml and the system policy allow no instance in common"},
      {"owners disjoint", "extension_owners: [https://a.example.com/ann]\n",
       "extension_owners: [https://a.example.com/bob]\n", "extension_owners",
       "none: config.yml and the system policy allow no owner in common"},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    if (!c.config.empty()) h.dir.Write("config/config.yml", c.config);
    auto policy = h.dir.Write("policy.yml", c.policy);
    auto deps = h.deps();
    deps.PolicyFile = policy;
    auto out = std::static_pointer_cast<terminal::Buffer>(deps.Streams.Out);
    auto err = Execute(Context::Background(), {"config", "get", c.key, "--show-source"}, deps);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(out->String(), c.want + "\tpolicy " + policy + "\n") << c.name;
  }
}

TEST(Config, OnlyInstanceIsTheDefault) {
  Harness h;
  h.dir.Write("config/hosts.yml", oneInstance);
  // No config.yml exists here, so default_host is derived from hosts.yml, and the source column
  // says why that instance was chosen instead of naming a file.
  auto o = h.run({"config", "get", "default_host", "--show-source"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "https://vorna.example.com\tonly instance with an account\n");
}

TEST(Config, InstanceAndAccountSettings) {
  Harness h;
  h.outTTY = true;
  h.dir.Write("config/hosts.yml", oneInstance);
  const std::string host = "https://vorna.example.com";
  // All runs below share one Harness and therefore one hosts.yml, so each step starts from what
  // the earlier ones stored. Reordering them changes the results.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"config"});
    return h.run(args);
  };
  auto o = run({"set", "client_key", "/k.pem", "--host", host});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("client_key requires client_cert"));
  EXPECT_EQ(run({"set", "client_cert", "/c.pem", "--host", host}).code, 0);
  EXPECT_EQ(run({"set", "client_key", "/k.pem", "--host", host}).code, 0);
  // Clearing the certificate must also drop the key that depends on it. Otherwise the file would
  // hold a client_key without client_cert, the state that the first set was refused for.
  o = run({"set", "client_cert", "", "--host", host});
  EXPECT_THAT(o.err, HasSubstr("Cleared client_cert for " + host));
  EXPECT_EQ(run({"get", "client_key", "--host", host}).out, "\n");

  o = run({"set", "insecure", "yes", "--host", host});
  EXPECT_THAT(o.err, HasSubstr("insecure must be true or false"));
  // The instance is given without a scheme but reported by its full URL, while the port in the
  // ssh_host value is kept as typed.
  o = run({"set", "ssh_host", "vorna.example.com:2222", "--host", "vorna.example.com"});
  EXPECT_THAT(o.err, HasSubstr("Set ssh_host for " + host + " to vorna.example.com:2222"));

  // A header value may be a credential: the set line and the list hide it,
  // a get of the key shows it.
  o = run({"set", "headers", "X-Access: s3cret", "--host", host});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, Not(HasSubstr("s3cret")));
  h.outTTY = false;
  o = run({"list", "--host", host});
  EXPECT_THAT(o.out, HasSubstr("X-Access: [REDACTED]"));
  EXPECT_THAT(o.out, Not(HasSubstr("s3cret")));
  EXPECT_EQ(run({"get", "headers", "--host", host}).out, "X-Access: s3cret\n");
  // A header may refer to a variable. While VN_TEAM is unset the set still succeeds with a warning
  // that the header is not sent; once it is set, the same command gives no such warning.
  o = run({"set", "headers", "X-Team: ${VN_TEAM}", "--host", host});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("! X-Team is not sent: ${VN_TEAM} is not set\n"));
  h.env["VN_TEAM"] = "red";
  EXPECT_THAT(run({"set", "headers", "X-Team: ${VN_TEAM}", "--host", host}).err, Not(HasSubstr("not sent")));

  // The account is matched without regard to case: ALICE writes to the stored alice, as the source
  // in the next get shows.
  o = run({"set", "ssh_agent", "true", "--host", host, "--user", "ALICE"});
  EXPECT_EQ(o.code, 0) << o.err;
  o = run({"get", "ssh_agent", "--host", host, "--user", "alice", "--show-source"});
  EXPECT_EQ(o.out, "true\thosts.yml " + host + " user alice\n");
  // The value must keep its boolean type in JSON, so true stands without quotes.
  o = run({"get", "ssh_agent", "--host", host, "--user", "alice", "--json", "ssh_agent"});
  EXPECT_EQ(o.out, "{\"ssh_agent\":true}\n");
  o = run({"set", "ssh_key", "x", "--host", host, "--user", "bob"});
  EXPECT_THAT(o.err, HasSubstr("account \"bob\" is not logged in on " + host + " (accounts: alice)"));
  o = run({"get", "ssh_key", "--host", host});
  EXPECT_THAT(o.err, HasSubstr("ssh_key is an account setting; select the account with --host URL --user NAME"));
  o = run({"get", "ssh_host", "--host", "other.example.com"});
  EXPECT_THAT(o.err, HasSubstr("instance https://other.example.com is not configured; run vn auth login --host "
                               "https://other.example.com"));

  // The path keys of the table are stored absolute.
  h.env["HOME"] = "/home/alice";
  auto paths = [&](const auto& keys, std::vector<std::string> level) {
    // Sets each path row to "~/k.pem" and expects HOME in place of the tilde. Keys are set in
    // table order, and client_cert was cleared above, so a client_key path row must come after
    // client_cert or its set is refused.
    for (const auto& k : keys) {
      if (!k.path) continue;
      std::vector<std::string> args{"set", std::string(k.name), "~/k.pem"};
      args.insert(args.end(), level.begin(), level.end());
      EXPECT_EQ(run(args).code, 0) << k.name;
      args = {"get", std::string(k.name)};
      args.insert(args.end(), level.begin(), level.end());
      EXPECT_EQ(run(args).out, "/home/alice/k.pem\n") << k.name;
    }
  };
  paths(settings::InstanceKeys, {"--host", host});
  paths(settings::AccountKeys, {"--host", host, "--user", "alice"});
}

TEST(Config, EnvironmentOverridesOfTheInstance) {
  Harness h;
  h.dir.Write("config/hosts.yml", oneInstance);
  // The instance overrides apply together with a token, and VORNA_INSTANCE_URL names the instance
  // they belong to. The value "T" is read as a boolean and printed as true.
  h.env["VORNA_TOKEN"] = kFixtureToken;
  h.env["VORNA_INSTANCE_URL"] = "vorna.example.com";
  h.env["VORNA_INSTANCE_SSH_HOST"] = "ssh.example.com:2222";
  h.env["VORNA_INSTANCE_INSECURE"] = "T";
  auto o = h.run({"config", "get", "ssh_host", "--host", "vorna.example.com", "--show-source"});
  EXPECT_EQ(o.out, "ssh.example.com:2222\tVORNA_INSTANCE_SSH_HOST\n") << o.err;
  o = h.run({"config", "get", "insecure", "--host", "vorna.example.com", "--show-source"});
  EXPECT_EQ(o.out, "true\tVORNA_INSTANCE_INSECURE\n") << o.err;
  // An unreadable override fails the whole listing with a usage error instead of falling back to
  // the stored value.
  h.env["VORNA_INSTANCE_INSECURE"] = "maybe";
  o = h.run({"config", "list", "--host", "vorna.example.com"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("invalid VORNA_INSTANCE_INSECURE \"maybe\": it must be true or false"));
  // Without the token the variables are not read.
  h.env.erase("VORNA_TOKEN");
  // VORNA_INSTANCE_INSECURE still holds "maybe" at this point, so the empty answer also shows that
  // overrides which are not read are not validated either.
  o = h.run({"config", "get", "ssh_host", "--host", "vorna.example.com"});
  EXPECT_EQ(o.out, "\n") << o.err;
}

TEST(Config, PreferenceLists) {
  Harness h;
  // Three items go in and one is stored: the first loses its spaces, the blank second is dropped,
  // and the third becomes a repeat of the first once its host is lower-cased and the final slash
  // removed.
  auto o = h.run({"config", "set", "extension_hosts", " https://vorna.example.com , ,https://VORNA.example.com/"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.run({"config", "get", "extension_hosts"}).out, "https://vorna.example.com\n");
}

TEST(Config, DefaultHostWithoutAccount) {
  Harness h;
  h.dir.Write("config/hosts.yml", "hosts:\n  https://bare.example.com: {ssh_host: bare.example.com}\n");
  // An instance that is configured but has no account is still accepted as the default. The
  // missing login gives only a hint, and the full URL is what gets stored.
  auto o = h.run({"config", "set", "default_host", "bare.example.com"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("No account on https://bare.example.com yet; log in with: vn auth login --host "
                               "https://bare.example.com"));
  EXPECT_THAT(h.dir.Read("config/config.yml").value_or(""), HasSubstr("default_host: https://bare.example.com"));
}

TEST(Config, PathWithBrokenSettings) {
  Harness h;
  // The unclosed bracket makes config.yml invalid YAML. The path command must still work, since it
  // is how a user finds the file to repair; hosts.yml is printed although it was never created.
  h.dir.Write("config/config.yml", "prompt: [unclosed\n");
  auto o = h.run({"config", "path"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "config\t" + h.dir.Join("config/config.yml") + "\nhosts\t" + h.dir.Join("config/hosts.yml") + "\n");
}

}  // namespace
}  // namespace vn::app
