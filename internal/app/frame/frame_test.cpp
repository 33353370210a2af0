#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/tables.h"
#include "internal/version/version.h"

namespace vn::app {
namespace {

TEST(Frame, Version) {
  Harness h;
  auto want = version::Format() + "\n";
  for (auto args : {std::vector<std::string>{"version"}, {"--version"}, {"-v"}}) {
    auto o = h.run(args);
    EXPECT_EQ(o.code, 0) << args[0];
    EXPECT_EQ(o.out, want) << args[0];
    EXPECT_EQ(o.err, "") << args[0];
  }
}

// The fixture's account token and its configured header are sent on every
// request, and a run that shows either fails the test that ran it.
TEST(Frame, HarnessFailsARunShowingTheFixturesSecrets) {
  EXPECT_NONFATAL_FAILURE(
      {
        Harness shown;
        shown.signIn();
        (void)shown.run({"auth", "token"});
      },
      "shows the secret tok-canary-5f0c2e81");
  Harness h;
  h.signIn();
  h.forge().Route("GET", "/api/v1/x", vn::testing::Reply::Json(200, "{}"));
  ASSERT_EQ(h.run({"api", "x"}).code, 0);
  const auto sent = h.forge().Requests("GET", "/api/v1/x");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("X-Canary"), kFixtureHeader);
  EXPECT_EQ(sent[0].Header("Authorization"), std::string("token ") + kFixtureToken);
}

// The harness holds every run to the canary: a short token needs a reason,
// and a run that reached a forge (the harness's, or a fixture's own that
// the runs address) without the canary token or header fails its test.
TEST(Frame, HarnessFailsARunWithoutTheCanary) {
  EXPECT_NONFATAL_FAILURE(
      {
        Harness h;
        h.env["VORNA_TOKEN"] = "tok";
        (void)h.run({"version"});
      },
      "too short for the outputs to be checked for it");
  EXPECT_NONFATAL_FAILURE(
      {
        vn::testing::FakeForge own;
        own.Route("GET", "/api/v1/x", vn::testing::Reply::Json(200, "{}"));
        Harness h;
        h.shortTokenBecause = "the run must send no canary";
        h.env["VORNA_INSTANCE_URL"] = own.URL();
        h.env["VORNA_TOKEN"] = "tok";
        // Its own hosts.yml, which configures no header for the forge.
        h.dir.Write("config/hosts.yml", "hosts:\n  https://other.example:\n    headers:\n      X-Other: v\n");
        (void)h.run({"api", "x"});
      },
      "without a canary");
  // An offline run reaches no forge and is not held to it.
  Harness offline;
  offline.forge();
  EXPECT_EQ(offline.run({"version"}).code, 0);
}

TEST(Frame, UsageErrors) {
  Harness h;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"version", "x"},
       "Error: unexpected argument \"x\"\nUsage: vn version [flags]\nRun 'vn version --help' for examples.\n"},
      {{"versoin"}, "Error: unknown command \"versoin\" for \"vn\"; did you mean version?\n"},
      {{"--jsn", "version"}, "Error: unknown flag: --jsn; did you mean --csv or --jq or --json?\n"},
      {{"--js", "version"}, "Error: unknown flag: --js\n"},
      {{"version", "--json"}, "Error: version prints text; --json is not supported\n"},
      {{"version", "--json", "number"}, "Error: version prints text; --json is not supported\n"},
      {{"version", "--csv", "a", "--json", "b"}, "Error: --csv cannot be combined with --json\n"},
      {{"version", "--json", "a, ,b"}, "Error: --json field names cannot be empty\n"},
      {{"version", "--template", "  "},
       "Error: --template requires a template, such as '{{.title}}{{\"\\n\"}}'\n"},
      {{"version", "--template", "{{.x}}", "--jq", ""}, "Error: --template cannot be combined with --jq\n"},
      {{"version", "--user", "  "}, "Error: --user cannot be empty\n"},
      {{"version", "--sudo", ""}, "Error: --sudo requires a username\n"},
      {{"version", "--sudo", "a\tb"}, "Error: invalid --sudo username \"a\\tb\"\n"},
      {{"version", "--cwd", "/nonexistent/dir"}, "Error: --cwd /nonexistent/dir is not a directory\n"},
      {{"version", "--limit", "3"}, "Error: unknown flag: --limit\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST(Frame, RootHelpAndWordSuggestions) {
  Harness h;
  auto o = h.run({});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("Work seamlessly with Vorna"), std::string::npos) << o.out;
  EXPECT_EQ(h.run({"login"}).err, "Error: unknown command \"login\" for \"vn\"; did you mean auth?\n");
}

TEST(Frame, ErrorFormat) {
  Harness h;
  h.env["VORNA_CLI_ERROR_FORMAT"] = "JSON";
  auto o = h.run({"version"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: invalid VORNA_CLI_ERROR_FORMAT \"JSON\": the format must be text or json\n");

  h.env["VORNA_CLI_ERROR_FORMAT"] = " json ";
  o = h.run({"version", "x"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "{\"error\":{\"code\":2,\"kind\":\"usage\",\"message\":\"unexpected argument \\\"x\\\"\\nUsage: vn "
            "version [flags]\\nRun 'vn version --help' for examples.\"}}\n");

  h.env["VORNA_CLI_ERROR_FORMAT"] = "";
  h.env["VORNA_CLI_COLOR"] = "Always";
  o = h.run({"version"});
  EXPECT_EQ(o.err, "Error: invalid VORNA_CLI_COLOR \"Always\": color must be auto, always, or never\n");
}

TEST(Frame, UnreadableSettings) {
  Harness h;
  h.dir.Write("config/config.yml", "prompt: [unclosed\n");
  // Commands that need no settings still run; a word that names nothing
  // fails with the load error before parsing.
  EXPECT_EQ(h.run({"version"}).code, 0);
  auto o = h.run({"nosuchcommand"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("config.yml"), std::string::npos) << o.err;
}

// The root's help, its suggestions and completion read the registrations,
// so no start builds the whole tree.
TEST(Start, BuildsOnlyTheCommandTheLineNames) {
  const std::vector<std::string> lines[] = {
      {"version"},
      {"--repo", "o/r", "issue", "list", "--help"},
      {"config", "list"},
      {"--debug", "version"},
      {},
      {"--help"},
      {"help", "issue"},
      {"help"},
      {"isue"},
      {"__complete", "iss"},
      {"__complete", "issue", "l"},
      {"completion", "bash"},
  };
  for (const auto& args : lines) {
    Harness h;
    auto [root, app] = newRoot(h.deps());
    root->SetArgs(args);
    (void)root->ExecuteContextC(Context::Background());
    EXPECT_TRUE(root->CommandsPending()) << fmt::format("{}", fmt::join(args, " "));
  }
  // A group's help, suggestions and completion list its subcommands
  // without building them.
  const std::vector<std::string> groupLines[] = {
      {"pr", "--help"}, {"label", "--help"}, {"help", "webhook"}, {"issue"}, {"issue", "lst"}, {"__complete", "pr", ""},
  };
  for (const auto& args : groupLines) {
    Harness h;
    auto [root, app] = newRoot(h.deps());
    root->SetArgs(args);
    (void)root->ExecuteContextC(Context::Background());
    auto* group = root->Built(args[0] == "help" || args[0] == "__complete" ? args[1] : args[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->CommandsPending()) << fmt::format("{}", fmt::join(args, " "));
  }
  // So does a group within a group.
  Harness h;
  auto [root, app] = newRoot(h.deps());
  root->SetArgs({"pr", "review", "--help"});
  (void)root->ExecuteContextC(Context::Background());
  auto* review = root->Built("pr") ? root->Built("pr")->Built("review") : nullptr;
  ASSERT_NE(review, nullptr);
  EXPECT_TRUE(review->CommandsPending());
}

TEST(Start, BuiltinNamesAreTheTopLevelOfTheWholeTree) {
  Harness h;
  auto root = NewRoot(h.deps());
  std::set<std::string> names{"help", "completion"};
  for (auto* child : root->Commands()) names.emplace(child->Name());
  EXPECT_EQ(builtins(), names);
}

TEST(Harness, ExpectedRequestsThatNeverCameFailTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Harness h;
        h.signIn();
        h.forge().Expect("GET", "/api/v1/repos/o/r", vn::testing::Reply::Json(200, "{}"));
        h.forge().Expect("GET", "/api/v1/repos/o/r/issues", vn::testing::Reply::Json(200, "[]"));
        EXPECT_EQ(h.run({"api", "repos/o/r"}).code, 0);
      },
      "expected request never came: GET /api/v1/repos/o/r/issues");

  Harness h;
  h.signIn("ann");
  h.forge().Expect("GET", "/api/v1/repos/o/r", vn::testing::Reply::Json(200, R"({"full_name":"o/r"})"));
  auto o = h.run({"api", "repos/o/r", "--jq", ".full_name"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "o/r\n");
}

TEST(CommandIndex, SkipsGlobalFlags) {
  Harness h;
  auto root = NewRoot(h.deps());
  struct Case {
    std::vector<std::string> args;
    std::size_t want;
  } cases[] = {
      // clang-format off
      {{"--repo", "o/r", "issue", "list"}, 2}, {{"-R", "o/r", "issue"}, 2},  {{"--debug", "issue"}, 1},
      {{"--repo=o/r", "issue"}, 1},            {{"--", "issue"}, 1},         {{"-R"}, 1},
      {{}, 0},                                 {{"-Ro/r", "issue"}, 1},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(commandIndex(*root, c.args), c.want) << (c.args.empty() ? "" : c.args[0]);
}

TEST(Tables, Shapes) {
  EXPECT_EQ(oauthScopes.size(), 19u);
  EXPECT_EQ(oauthScopes.front(), "all");
  EXPECT_EQ(oauthScopes.back(), "write:user");
  EXPECT_EQ(activityPhrases.size(), 27u);
  auto re = globToRegexp(R"(\*\*/x\.\*)");
  EXPECT_EQ(re, R"((?:.*/)?x\.[^/]*)");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST(Frame, Aliases) {
  Harness h;
  // Each alias is read where it is used: a broken one elsewhere leaves the
  // others and the built-in commands alone.
  h.dir.Write("config/config.yml",
              "aliases:\n  v: version\n  bad: nosuch thing\n  cyc: cyc\n  sh: \"!rm x\"\n  q: \"pr 'x\"\n  vv: v\n");
  for (std::vector<std::string> line : {std::vector<std::string>{"vv"}, {"version"}}) {
    auto o = h.run(line);
    EXPECT_EQ(o.code, 0) << line[0] << o.err;
    EXPECT_EQ(o.out.rfind("vn version ", 0), 0u) << line[0] << o.out;
  }
  auto o = h.run({"cyc"});
  EXPECT_EQ(o.err, "Error: alias cycle involving \"cyc\"\n");
  o = h.run({"bad"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: alias \"bad\" targets unknown command \"nosuch\"\n");

  // The pages that list commands list the aliases that pass their check.
  for (std::vector<std::string> page : {std::vector<std::string>{"help"}, {"__complete", ""}}) {
    o = h.run(page);
    EXPECT_EQ(o.code, 0) << page[0] << o.err;
    EXPECT_NE(o.out.find("vv"), std::string::npos) << page[0] << o.out;
    EXPECT_EQ(o.out.find("bad"), std::string::npos) << page[0] << o.out;
  }
  o = h.run({"help", "vv"});
  EXPECT_NE(o.out.find("Alias for \"v\""), std::string::npos) << o.out << o.err;
  // Completion after an alias completes its expansion.
  h.dir.Write("config/config.yml", "aliases:\n  il: issue list\n");
  o = h.run({"__complete", "il", "--sta"});
  EXPECT_NE(o.out.find("--state"), std::string::npos) << o.out << o.err;
}

// A "--" before the command word ends the global flags: the word after it
// is the command, an alias too; a "--" after the command word stays its own.
TEST(Frame, DashDashBeforeTheCommandWord) {
  Harness h;
  h.dir.Write("config/config.yml", "aliases:\n  v: version\n");
  const auto want = version::Format() + "\n";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--", "version"}, {"--", "v"}, {"--debug", "--", "version"}}) {
    auto o = h.run(args);
    EXPECT_EQ(o.code, 0) << args.back() << ": " << o.err;
    EXPECT_EQ(o.out, want) << args.back();
  }
  auto o = h.run({"--", "config", "get", "--", "editor"});
  EXPECT_EQ(o.code, 0) << o.err;
  o = h.run({"--", "versoin"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: unknown command \"versoin\" for \"vn\"; did you mean version?\n");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST(Frame, TemplateParsedBeforeRunning) {
  Harness h;
  auto o = h.run({"version", "--template", "{{.x"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err.rfind("Error: invalid --template: template: ", 0), 0u) << o.err;
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace vn::app
