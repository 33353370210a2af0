/*
 * Runs the secret and variable commands through the Harness against a FakeForge, then checks the
 * exit code, the output and the requests that the forge recorded. A request is answered by its own
 * route, else by the fixture's prefix table, else with a 404. Terminal flags and the request log
 * carry over from one run to the next within a test, so tests set the flags back and clear the log
 * where a later check depends on it. Many checks compare two spellings of a name: as typed in
 * request paths, in upper case in messages and JSON.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// Answers every question with one text, recording the prompts.
class answeringPrompter : public terminal::Prompter {
 public:
  std::string answer;
  std::vector<std::string> asked;
  vn::Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    asked.push_back("ask " + prompt);
    return answer;
  }
  // The commands under test have no reason to open this prompt, so a call becomes an error that
  // fails the run instead of an entry in `asked`.
  vn::Result<std::string> AskText(const Context&, const std::string& prompt, const std::string&) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  // Says yes whatever default the caller passes.
  vn::Result<bool> ConfirmDefault(const Context&, const std::string& question, bool) override {
    asked.push_back("confirm " + question);
    return true;
  }
  vn::Result<std::string> SecretInput(const Context&, const std::string& prompt) override {
    asked.push_back("secret " + prompt);
    return answer;
  }
};

// Starts with repository o/r served and every secret PUT below it accepted with 201, so a test
// adds only the replies that differ.
struct ActionValue : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  ActionValue() {
    serveRepository(forge, h);
    under("PUT", "/api/v1/repos/o/r/actions/secrets/", Reply::Text(201, ""));
    forge.Fallback([this](const RecordedRequest& r) {
      // The table is read at request time, so a test may add prefixes after the constructor has
      // run. The first match in order of adding wins: a later entry cannot override the 201 for
      // secrets, which takes a forge.Route on the exact path.
      for (const auto& [method, prefix, reply] : prefixes)
        if (r.method == method && r.path.starts_with(prefix)) return reply;
      return Reply::Json(404, R"({"message":"Not Found"})");
    });
  }
  // The reply to every path below `prefix` that has no route of its own.
  void under(std::string method, std::string prefix, Reply reply) {
    prefixes.emplace_back(std::move(method), std::move(prefix), std::move(reply));
  }
  std::vector<std::tuple<std::string, std::string, Reply>> prefixes;
  // Whatever was recorded with a method other than GET, in order. An empty result shows that a
  // command was refused, or a dry run held back, before it changed anything.
  std::vector<RecordedRequest> writes() {
    std::vector<RecordedRequest> out;
    for (auto& r : forge.Requests())
      if (r.method != "GET") out.push_back(r);
    return out;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps line ends as given, and the temporary stream is closed at the end of its
    // statement, so the file is complete before a command reads it.
    std::string path = h.dir.Join(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(ActionValue, SecretFromStandardInput) {
  // One line end is taken off standard input, here both \r and \n, so the body holds just "value".
  h.input = "value\r\n";
  auto o = h.run({"secret", "set", "deploy_token", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("PUT", "/api/v1/repos/o/r/actions/secrets/deploy_token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"data":"value","description":""})");

  // On a terminal the success line names the stored name.
  h.outTTY = true;
  h.input = "v";
  auto shown = h.run({"secret", "set", "deploy_token", "-R", "o/r", "--description", "d"});
  // The note in brackets appears only when upper-casing changed the name; the next run types
  // DEPLOY_TOKEN and expects the line to end right after o/r.
  EXPECT_THAT(shown.err, HasSubstr("Set Actions secret DEPLOY_TOKEN for o/r (names are upper-cased)"));
  auto upper = h.run({"secret", "set", "DEPLOY_TOKEN", "-R", "o/r", "--body", "v"});
  EXPECT_THAT(upper.err, HasSubstr("Set Actions secret DEPLOY_TOKEN for o/r\n"));

  // The JSON record never holds the value.
  h.outTTY = false;
  auto json = h.run({"secret", "set", "deploy_token", "-R", "o/r", "--body", "s3cr3t", "--json", "name,description"});
  ASSERT_EQ(json.code, 0) << json.err;
  // Fields come out in alphabetical order, not in the order asked for with --json.
  EXPECT_EQ(json.out, R"({"description":"","name":"DEPLOY_TOKEN"})"
                      "\n");
}

// Each row is one set command. The rows pin down near misses: "v\n\n" loses only its last line
// end, blanks are refused for a secret but kept for a variable, and CIX and GITHUBX pass because
// CI is reserved as a whole word and GITHUB_ with its underscore.
TEST_F(ActionValue, ValueSourcesAndChecks) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string sent;  // the value sent, or the error
  };
  // The 404 tells set that the variable does not exist, so it creates it with POST.
  under("GET", "/api/v1/repos/o/r/actions/variables/", Reply::Json(404, R"({"message":"variable not found"})"));
  under("POST", "/api/v1/repos/o/r/actions/variables/", Reply::Text(201, ""));
  // Exactly the largest size accepted; one more byte is refused. The row of \xC3 bytes has the
  // same length, so it fails for its encoding, a lead byte with no continuation, and not for its
  // size.
  const std::string big(65536, 'x');
  // clang-format off
  for (const auto& c : std::vector<Case>{
           {{"secret", "A"}, "v\n\n", 0, "v\n"},
           {{"secret", "A"}, "v\r", 0, "v"},
           {{"secret", "A"}, "\n", 2, "the value of A is empty"},
           {{"secret", "A"}, "", 2, "secret set requires --body, --body-file or standard input"},
           {{"secret", "A", "--body", ""}, "", 2, "the value of A is empty"},
           {{"secret", "A", "--body", "  "}, "", 2, "the value of A contains only whitespace"},
           {{"variable", "A", "--body", "  "}, "", 0, "  "},
           {{"secret", "A", "--body", big}, "", 0, big},
           {{"secret", "A", "--body", big + "x"}, "", 2, "the value of A exceeds 65536 bytes"},
           {{"variable", "A", "--body", std::string(65536, '\xC3') }, "", 2, "the value of A is not valid UTF-8; encode it, e.g. with base64"},
           {{"secret", "A", "--body", "v", "--body-file", "f"}, "", 2, "--body cannot be combined with --body-file"},
           {{"secret", "A", "--body-file", "-"}, "from stdin\n", 0, "from stdin"},
           {{"secret", "GITHUB_X", "--body", "v"}, "", 2,
            "invalid name \"GITHUB_X\": CI and names starting with VORNA_ or GITHUB_ are reserved"},
           {{"secret", "ci", "--body", "v"}, "", 2, "invalid name \"ci\": CI and names starting with VORNA_ or GITHUB_ are reserved"},
           {{"secret", "CIX", "--body", "v"}, "", 0, "v"},
           {{"secret", "GITHUBX", "--body", "v"}, "", 0, "v"},
           {{"secret", "1A", "--body", "v"}, "", 2,
            "invalid name \"1A\": use letters, numbers and underscores, not starting with a number"},
           {{"secret"}, "", 2, "secret set requires a name argument or --env-file"},
           {{"secret", "A", "--env-file", ".env"}, "", 2, "--env-file cannot be combined with a secret name"},
           {{"variable", "--env-file", "-", "--body", ""}, "A=1", 2, "--env-file cannot be combined with --body or --body-file"},
       }) {
    // clang-format on
    forge.ClearRequests();
    // Assigned for every row, even when empty, so no row reads the input of the one before.
    h.input = c.input;
    std::vector<std::string> args{c.args[0], "set"};
    // Puts "set" after the group name: {"secret", "A"} runs as secret set A -R o/r.
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    args.insert(args.end(), {"-R", "o/r"});
    auto o = h.run(args);
    const std::string label = c.args.size() > 2 ? c.args[2].substr(0, 20) : c.input;
    EXPECT_EQ(o.code, c.code) << label << ": " << o.err;
    auto sent = writes();
    if (c.code != 0) {
      EXPECT_THAT(o.err, HasSubstr(c.sent)) << label;
      // A refused value must not reach the forge at all, so the error text alone is not enough.
      EXPECT_TRUE(sent.empty()) << label;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << label;
    EXPECT_THAT(sent[0].body, HasSubstr(c.args[0] == "secret" ? R"({"data":)" : R"({"value":)")) << label;
    // Skips the colon and the opening quote. In {"data":"v","description":""} the colon is at 7,
    // so the value starts at 9.
    const auto key = sent[0].body.find(':') + 2;
    // JSON escapes the line end, so one character in the value is two in the body.
    const std::string want = c.sent == "v\n" ? "v\\n" : c.sent;
    // The two extra characters are the closing quote and the comma; without them a sent value that
    // merely starts with the expected one would pass.
    EXPECT_EQ(sent[0].body.substr(key, want.size() + 2), want + "\",") << label;
  }
}

TEST_F(ActionValue, SecretValueStaysOutOfDryRunsAndDebugOutput) {
  // The first round only repeats --dry-run, which the command line always holds; the second adds
  // --debug to it.
  for (const auto& extra : std::vector<std::string>{"--dry-run", "--debug"}) {
    forge.ClearRequests();
    auto o = h.run({"secret", "set", "DEPLOY_TOKEN", "--body", "s3cr3t-XYZ", "--dry-run", extra, "-R", "o/r"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out,
                HasSubstr("Dry run: would send PUT " + forge.URL() + "/api/v1/repos/o/r/actions/secrets/DEPLOY_TOKEN"));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("s3cr3t-XYZ"))) << extra;
    EXPECT_TRUE(writes().empty());
  }
  // The org and account forms too.
  for (const auto& scope : std::vector<std::vector<std::string>>{{"--org", "acme"}, {"--account"}}) {
    // No -R here: the scope flag alone picks the target.
    std::vector<std::string> args{"secret", "set", "T", "--body", "s3cr3t-XYZ", "--dry-run"};
    args.insert(args.end(), scope.begin(), scope.end());
    auto o = h.run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("/actions/secrets/T"));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("s3cr3t-XYZ")));
  }
  // A refusal that quotes the value does not show it either.
  forge.Route("PUT", "/api/v1/repos/o/r/actions/secrets/T", Reply::Json(422, R"({"message":"bad value s3cr3t-XYZ"})"));
  // No --dry-run this time, so the request is really sent and refused. The value could leak twice,
  // from the request that --debug reports and from the message of the reply.
  auto refused = h.run({"secret", "set", "T", "--body", "s3cr3t-XYZ", "--debug", "-R", "o/r"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.out + refused.err, Not(HasSubstr("s3cr3t-XYZ")));
}

TEST_F(ActionValue, PromptsOnATerminal) {
  auto prompter = std::make_shared<answeringPrompter>();
  prompter->answer = "typed";
  // Swaps the prompter in through the dependencies, since the harness builds the application for
  // the run.
  h.adjust = [prompter](Dependencies& d) { d.Prompter = prompter; };
  h.inTTY = h.errTTY = true;
  forge.Route("GET", "/api/v1/repos/o/r/actions/variables/region",
              Reply::Json(404, R"({"message":"variable not found"})"));
  forge.Route("POST", "/api/v1/repos/o/r/actions/variables/region", Reply::Text(201, ""));
  ASSERT_EQ(h.run({"secret", "set", "tok", "-R", "o/r"}).code, 0);
  ASSERT_EQ(h.run({"variable", "set", "region", "-R", "o/r"}).code, 0);
  // The order and the kind of prompt both count: a secret goes through SecretInput, a variable
  // through Ask. Prompts show the upper-case name, while the path checked next still has "tok".
  EXPECT_EQ(prompter->asked, (std::vector<std::string>{"secret Paste the value of TOK:", "ask Value of REGION:"}));
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/actions/secrets/tok")[0].body,
            R"({"data":"typed","description":""})");
}

TEST_F(ActionValue, VariablesFromADotenvFile) {
  under("GET", "/api/v1/repos/o/r/actions/variables/", Reply::Json(404, R"({"message":"variable not found"})"));
  under("POST", "/api/v1/repos/o/r/actions/variables/", Reply::Text(201, ""));
  // In the file the second line reads b="x\ny". The comment after the unquoted 1 is cut off with
  // the space before it, and the escape inside double quotes becomes a real line break.
  const std::string env = file(".env", "A=1 # note\nb=\"x\\ny\"\n");
  auto o = h.run({"variable", "set", "--env-file", env, "--json", "name,value", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Several values give a JSON array, in file order.
  EXPECT_EQ(o.out, R"([{"name":"A","value":"1"},{"name":"B","value":"x\ny"}])"
                   "\n");
  auto a = forge.Requests("POST", "/api/v1/repos/o/r/actions/variables/A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].body, R"({"value":"1","description":""})");
  auto b = forge.Requests("POST", "/api/v1/repos/o/r/actions/variables/b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].body, R"({"value":"x\ny","description":""})");
  // One lookup for the variable before its POST, and no second read afterwards to build the JSON.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/actions/variables/A"), 1u);

  // Names repeated in any case are refused before anything is sent.
  forge.ClearRequests();
  // X and x would be stored under the same upper-case name, so the second would silently replace
  // the first.
  h.input = "X=1\nx=2\n";
  auto twice = h.run({"variable", "set", "--env-file", "-", "-R", "o/r"});
  EXPECT_EQ(twice.code, 2);
  EXPECT_THAT(twice.err, HasSubstr("X is given more than once in standard input"));
  EXPECT_TRUE(writes().empty());

  auto syntax = h.run({"variable", "set", "--env-file", file("bad.env", "# c\nnope\n"), "-R", "o/r"});
  EXPECT_EQ(syntax.code, 2);
  EXPECT_THAT(syntax.err, HasSubstr("bad.env: line 2: use NAME=value"));
  auto missing = h.run({"variable", "set", "--env-file", h.dir.Join("none"), "-R", "o/r"});
  // A file that cannot be read is a failure with code 1; bad content is a usage error with code 2.
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("read --env-file: "));
}

TEST_F(ActionValue, ABatchGoesOnPastAFailure) {
  // This route takes precedence over the 201 prefix, so B alone is refused.
  forge.Route("PUT", "/api/v1/repos/o/r/actions/secrets/B", Reply::Json(422, R"({"message":"refused"})"));
  h.outTTY = true;
  auto o = h.run({"secret", "set", "--env-file", file(".env", "A=1\nB=2\nC=3\n"), "-R", "o/r"});
  // One failure is enough for code 1, even though A and C were stored.
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Set Actions secret A for o/r"));
  EXPECT_THAT(o.err, HasSubstr("Set Actions secret C for o/r"));
  EXPECT_THAT(o.err, HasSubstr("B: "));
  // Three writes show that C was still sent after B had failed.
  EXPECT_EQ(writes().size(), 3u);

  h.outTTY = false;
  auto json = h.run({"secret", "set", "--env-file", file(".env", "A=1\nB=2\nC=3\n"), "-R", "o/r", "--json", "name"});
  EXPECT_EQ(json.code, 1);
  // Only the values that were stored are listed, so a script can tell from the output what went
  // through.
  EXPECT_EQ(json.out, R"([{"name":"A"},{"name":"C"}])"
                      "\n");
}

TEST_F(ActionValue, VariableSetKeepsOrClearsTheDescription) {
  // The variable exists, so set reads it first and then updates it with PUT instead of creating
  // it.
  forge.Route("GET", "/api/v1/orgs/acme/actions/variables/REGION",
              Reply::Json(200, R"({"name":"REGION","data":"us","description":"kept"})"));
  forge.Route("PUT", "/api/v1/orgs/acme/actions/variables/REGION", Reply::Text(204, ""));
  ASSERT_EQ(h.run({"variable", "set", "REGION", "--body", "eu", "--org", "acme"}).code, 0);
  // An empty --description is not the same as none: it clears the text, while leaving the flag out
  // keeps what the forge returned.
  ASSERT_EQ(h.run({"variable", "set", "REGION", "--body", "eu", "--org", "acme", "--description", ""}).code, 0);
  auto sent = forge.Requests("PUT", "/api/v1/orgs/acme/actions/variables/REGION");
  ASSERT_EQ(sent.size(), 2u);
  // An update carries the name in its body, which the POST for a new variable does not.
  EXPECT_EQ(sent[0].body, R"({"name":"REGION","value":"eu","description":"kept"})");
  EXPECT_EQ(sent[1].body, R"({"name":"REGION","value":"eu","description":""})");

  // A dry run still reads the variable and withholds the write.
  forge.ClearRequests();
  auto dry = h.run({"variable", "set", "REGION", "--body", "eu", "--org", "acme", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  // The read cannot be skipped, because its reply decides between PUT and POST and so what the dry
  // run reports.
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/acme/actions/variables/REGION"), 1u);
  EXPECT_TRUE(writes().empty());
  EXPECT_THAT(dry.out, HasSubstr("Dry run: would send PUT"));
}

TEST_F(ActionValue, ScopeConflictsAndLists) {
  // The second row breaks two rules at once and expects the message about account secrets, which
  // fixes the order of the checks.
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"secret", "list", "--account"},
            "secret list cannot be combined with --account: Vorna cannot list account secrets"},
           {{"secret", "list", "--org", "acme", "--account"},
            "secret list cannot be combined with --account: Vorna cannot list account secrets"},
           {{"variable", "list", "--org", "acme", "--account"}, "--org cannot be combined with --account"},
           {{"variable", "list", "--account", "-R", "o/r"}, "--account cannot be combined with --repo"},
           {{"secret", "delete", "A", "-R", "o/r", "--json", "name"},
            "secret deletion does not return a resource; --json is not supported"},
       }) {
    forge.ClearRequests();
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << message;
    EXPECT_THAT(o.err, HasSubstr(message));
    // Other requests are allowed, but none may reach an actions path.
    for (const auto& r : forge.Requests()) EXPECT_THAT(r.path, Not(HasSubstr("actions"))) << message;
  }

  forge.Route(
      "GET", "/api/v1/repos/o/r/actions/secrets",
      Reply::Json(200, R"([{"name":"A","description":"first","created_at":"2024-05-01T10:00:00Z"},{"name":"B"}])"));
  auto piped = h.run({"secret", "list", "-R", "o/r"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  // B has neither date nor description, yet keeps both tabs, so every row splits into three
  // columns.
  EXPECT_EQ(piped.out, "A\t2024-05-01T10:00:00Z\tfirst\nB\t\t\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/actions/secrets");
  // The default of actionValueListOptions::limit, sent when --limit is not given.
  EXPECT_EQ(sent.back().Param("limit"), "30");

  h.outTTY = h.errTTY = true;
  forge.Route("GET", "/api/v1/repos/o/r/actions/secrets", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/user/actions/variables", Reply::Json(200, "[]"));
  auto none = h.run({"secret", "list", "-R", "o/r"});
  EXPECT_EQ(none.code, 0) << none.err;
  // An empty list is a success, and its notice goes to stderr, so stdout stays free of anything
  // but rows.
  EXPECT_THAT(none.err, HasSubstr("no secrets in o/r"));
  auto account = h.run({"variable", "list", "--account"});
  EXPECT_EQ(account.code, 0) << account.err;
  EXPECT_THAT(account.err, HasSubstr("no variables of your account"));
}

TEST_F(ActionValue, DeleteAsksUnlessTold) {
  // set refuses names starting with GITHUB_, but delete checks the syntax only, so a secret that
  // already has such a name can still be removed.
  forge.Route("DELETE", "/api/v1/repos/o/r/actions/secrets/GITHUB_OLD", Reply::Text(204, ""));
  auto unasked = h.run({"secret", "delete", "GITHUB_OLD", "-R", "o/r"});
  // With no terminal to ask on and no --yes, the command stops with code 2 and sends nothing.
  EXPECT_EQ(unasked.code, 2);
  EXPECT_THAT(unasked.err, HasSubstr("confirmation required"));
  EXPECT_TRUE(writes().empty());

  h.outTTY = true;
  auto yes = h.run({"secret", "delete", "GITHUB_OLD", "-R", "o/r", "--yes"});
  ASSERT_EQ(yes.code, 0) << yes.err;
  EXPECT_THAT(yes.err, HasSubstr("Deleted Actions secret GITHUB_OLD from o/r"));

  forge.Route("DELETE", "/api/v1/orgs/acme/actions/variables/gone",
              Reply::Json(404, R"({"message":"variable not found"})"));
  auto missing = h.run({"variable", "delete", "gone", "--org", "acme", "--yes"});
  EXPECT_EQ(missing.code, 1);
  // The forge's own message is replaced by one that gives the upper-case name and the scope,
  // though the request went out for "gone".
  EXPECT_THAT(missing.err, HasSubstr("variable GONE not found in organization acme"));
}

TEST_F(ActionValue, VariableViewAndGet) {
  // The value holds an escape byte, as in a colour code, to show where output is raw and where it
  // is filtered.
  forge.Route("GET", "/api/v1/repos/o/r/actions/variables/NOTE",
              Reply::Json(200, R"({"name":"NOTE","data":"a\u001b[31mb *c*","description":"d"})"));
  auto got = h.run({"variable", "get", "NOTE", "-R", "o/r"});
  ASSERT_EQ(got.code, 0) << got.err;
  // Piped, get writes the value byte for byte and adds a line end.
  EXPECT_EQ(got.out, "a\x1b[31mb *c*\n");
  h.outTTY = true;
  auto shown = h.run({"variable", "get", "NOTE", "-R", "o/r"});
  // On a terminal the escape byte is dropped and "[31m" stays as plain text, so a value cannot
  // change the colours of the screen.
  EXPECT_EQ(shown.out, "a[31mb *c*\n");
  h.outTTY = false;
  auto view = h.run({"variable", "view", "NOTE", "-R", "o/r"});
  ASSERT_EQ(view.code, 0) << view.err;
  // view filters the value even when piped, unlike get, and leaves the asterisks as they are.
  EXPECT_EQ(view.out, "title:\tNOTE\nscope:\to/r\ndescription:\td\n--\na[31mb *c*\n");
  auto json = h.run({"variable", "view", "NOTE", "-R", "o/r", "--json", "value"});
  // JSON keeps the byte in escaped form, so nothing is lost.
  EXPECT_EQ(json.out, R"({"value":"a\u001b[31mb *c*"})"
                      "\n");
}

TEST_F(ActionValue, NamesCompleteFromTheScopeOfTheFlags) {
  // Completions are printed one per line with a tab before the description, so a line break inside
  // a description has to become a space.
  forge.Route("GET", "/api/v1/orgs/acme/actions/secrets",
              Reply::Json(200, R"([{"name":"DEPLOY_TOKEN","description":"for\nreleases"},{"name":"OTHER"}])"));
  auto o = h.run({"__complete", "secret", "delete", "--org", "acme", "D"});
  EXPECT_THAT(o.out, HasSubstr("DEPLOY_TOKEN\tfor releases\n"));
  EXPECT_THAT(o.out, Not(HasSubstr("OTHER")));
  auto sent = forge.Requests("GET", "/api/v1/orgs/acme/actions/secrets");
  // The names come from a single page of 50, not from a walk through all pages.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "50");

  forge.Route("GET", "/api/v1/repos/o/r/actions/variables", Reply::Json(200, R"([{"name":"REGION","data":"eu"}])"));
  // -R stands before the subcommand here and must still choose the repository whose names are
  // offered.
  auto vars = h.run({"__complete", "-R", "o/r", "variable", "get", ""});
  EXPECT_THAT(vars.out, HasSubstr("REGION"));
  // Only the first argument completes.
  auto second = h.run({"__complete", "-R", "o/r", "variable", "get", "REGION", ""});
  EXPECT_THAT(second.out, Not(HasSubstr("REGION")));
}

}  // namespace
}  // namespace vn::app
