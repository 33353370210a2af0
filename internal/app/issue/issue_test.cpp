/*
 * Runs the issue commands against a fake forge and checks exit code, output and the requests sent.
 * Most tests use a fixture that serves the repository o/r and appends it to the command line; they
 * route canned answers first, then run a command. One test instead uses a model that keeps
 * changes, to read back their lasting effect. Answers stay routed until replaced, so later steps
 * of a test build on earlier ones, and the request log is cleared where a step counts its own
 * requests.
 */
#include "internal/app/issue/issue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cmd/vn/run.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/app/frame/command_testing.h"
#include "internal/terminal/markdown.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/forge/model.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// Derives everything from the number: 12 gives id 112 and title "T12". extra is spliced in behind
// the user object, so it must begin with a comma, as in `,"is_locked":true`, or the JSON breaks.
std::string issueJSON(int number, const std::string& state, const std::string& extra = "") {
  return fmt::format(R"({{"id":{},"number":{},"title":"T{}","state":"{}","user":{{"login":"alice"}}{}}})", 100 + number,
                     number, number, state, extra);
}

struct IssueCommands : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override { serveRepository(forge, h); }
  // Takes the arguments by value because it appends the repository flag. A test of a missing
  // repository has to call h.run itself.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  // Tests compare this list as a whole, so an additional request fails them just as a missing one
  // or a different order does.
  std::vector<std::string> sent() { return sentAfterLookups(forge); }
};

// Stops at the parsed options and lists nothing. The second case shows that the state is matched
// without regard to case, "ALL" becoming "all", and that comma lists and repeated flags end up in
// one vector.
TEST_F(IssueCommands, ListParse) {
  struct Case {
    std::vector<std::string> args;
    std::string state, kind;
    std::int64_t limit;
    std::vector<std::string> labels;
  } cases[] = {
      // clang-format off
      {{"issue", "list"}, "open", "issues", 30, {}},
      {{"issue", "ls", "-s", "ALL", "--kind", "pulls", "-L", "5", "-l", "a,b", "-l", "c"}, "all", "pulls", 5,
       {"a", "b", "c"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto got = parseCommand<issueListOptions>(h.deps(), c.args, issueListCommand);
    // A fatal check, since the lines below dereference options.
    ASSERT_TRUE(got.options) << got.err.Message();
    EXPECT_EQ(got.options->state, c.state);
    EXPECT_EQ(got.options->kind, c.kind);
    EXPECT_EQ(got.options->limit, c.limit);
    EXPECT_EQ(got.options->labels, c.labels);
  }
  // The command takes no positional arguments, so "extra" leaves no options behind.
  EXPECT_FALSE(parseCommand<issueListOptions>(h.deps(), {"issue", "list", "extra"}, issueListCommand).options);
}

// These are usage errors, hence code 2, and must be found before the forge is asked. The web cases
// cover two separate checks: --limit is not among the flags the browser page accepts, while --kind
// is accepted and just its value "all" is refused.
TEST_F(IssueCommands, ListRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "list", "--assignee", "x", "--no-assignee"}, "--assignee cannot be combined with --no-assignee"},
      {{"issue", "list", "--label", " "}, "label names cannot be empty"},
      {{"issue", "list", "--web", "--limit", "5"},
       "--limit cannot be combined with --web; the browser only receives --state, --kind, --search, --no-assignee"},
      {{"issue", "list", "--web", "--kind", "all"},
       "--kind all cannot be combined with --web; the browser lists issues or pull requests, not both"},
      {{"issue", "list", "--since", "2024-02-01", "--until", "2024-01-01"}, "--since must not be later than --until"},
  };
  for (const auto& c : cases) {
    // Without this, requests logged in an earlier case would count against the empty list expected
    // below.
    forge.ClearRequests();
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_TRUE(sent().empty()) << c.err;
  }
}

// On a terminal with links on, each number links to its issue; piped rows
// carry no link.
TEST_F(IssueCommands, ListLinksNumbersOnATerminal) {
  const std::string url = "https://forge.example/o/r/issues/12";
  forge.Route("GET", "/api/v1/repos/o/r/issues",
              Reply::Json(200, "[" + issueJSON(12, "open", R"(,"html_url":")" + url + "\"") + "]"));
  h.outTTY = true;
  auto o = run({"issue", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The sequence is the terminal hyperlink escape: ESC ]8;; and the address, closed by ESC and a
  // backslash.
  EXPECT_NE(o.out.find("\x1b]8;;" + url + "\x1b\\"), std::string::npos) << o.out;
  h.outTTY = false;
  o = run({"issue", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Columns without a value stay as empty fields between tabs, here the third and the last, so
  // scripts can rely on column positions.
  EXPECT_EQ(o.out, "12\tT12\t\topen\tissue\talice\t\n");
}

TEST_F(IssueCommands, ListFiltersAndOutput) {
  forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, R"([{"id":1,"name":"bug"}])"));
  // Page 2 has its own answer, so a reader that goes on past the first page does not meet "bug" a
  // second time.
  forge.Route("GET", "/api/v1/repos/o/r/labels?page=2", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/issues",
              Reply::Json(200, "[" + issueJSON(12, "open", R"(,"updated_at":"2024-01-02T03:04:05Z")") + "]"));
  auto o = run({"issue", "list", "--label", "bug", "--author", "@me"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "12\tT12\t\topen\tissue\talice\t2024-01-02T03:04:05Z\n");
  auto reqs = forge.Requests("GET", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(reqs.size(), 1u);
  // "@me" has become the login alice, and the defaults for limit, page, state and type are sent
  // along. The parameters stand in alphabetical order, which this exact comparison relies on.
  EXPECT_EQ(reqs[0].raw_query, "created_by=alice&labels=bug&limit=30&page=1&state=open&type=issues");

  // Label names are compared with their case. The code is 1 and not 2, because the mistake shows
  // only after the forge's labels were read.
  o = run({"issue", "list", "--label", "Bug"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: label \"Bug\" does not exist in o/r; issue filters match repository labels only\n");

  // Replaces the answer routed above; an empty list must still be valid JSON for scripts, so "[]"
  // and not nothing.
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[]"));
  o = run({"issue", "list", "--json", "number,title"});
  EXPECT_EQ(o.out, "[]\n");
  // Calls h.run directly, as the fixture's run would add the repository whose absence is tested
  // here.
  o = h.run({"issue", "list", "--cwd", h.dir.path()});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: repository required: use --repo owner/name, or vn search issue for instance-wide results\n");
}

// A page past the last one says so on the terminal, with the total when the
// forge counts it; an empty listing and piped output stay as they were.
TEST_F(IssueCommands, APagePastTheEndSaysSo) {
  // The message goes to the error stream, and both streams count as terminals for these cases.
  h.errTTY = h.outTTY = true;
  struct Case {
    const char* name;
    std::string total;  // X-Total-Count of the answers; "" for none
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"counted", "3", {"-L", "2", "--page", "9"}, "page 9 is past the end of 3 open issues in o/r\n"},
      {"one counted", "1", {"-L", "2", "--page", "3"}, "page 3 is past the end of 1 open issue in o/r\n"},
      {"not counted", "", {"-L", "2", "--page", "9"}, "page 9 is past the end of the open issues in o/r\n"},
      {"no issues at all", "0", {"-L", "2", "--page", "9"}, "no open issues in o/r\n"},
      {"the first page", "0", {}, "no open issues in o/r\n"},
  };
  for (const auto& c : cases) {
    auto reply = Reply::Json(200, "[]");
    // Leaving the header out differs from sending "0": without a count the text cannot name a
    // number, while a count of 0 means that there are no issues at all, whatever page was asked
    // for.
    if (!c.total.empty()) reply.Header("X-Total-Count", c.total);
    forge.Route("GET", "/api/v1/repos/o/r/issues", reply);
    std::vector<std::string> args{"issue", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args);
    EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  // The same request with piped streams: the answer is still the last one routed, but the hint is
  // not written.
  h.errTTY = h.outTTY = false;
  auto o = run({"issue", "list", "-L", "2", "--page", "9"});
  EXPECT_EQ(o.err, "");
}

// A signal that comes once the answer is in, while the view is built for
// the terminal: nothing of the view is shown and the command ends as
// interrupted.
TEST_F(IssueCommands, InterruptWhileTheViewIsBuilt) {
  // The body is a Markdown table, which gives the view something to render if the interrupt were
  // missed.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12",
              Reply::Json(200, issueJSON(12, "open", R"(,"body":"| a | b |\n|-|-|\n| 1 | 2 |")")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/dependencies", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/blocks", Reply::Json(200, "[]"));
  h.outTTY = true;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The clock serves as the trigger: the first time it is read after issue 12 was requested, the
  // context is cancelled. This fixes the moment of the interrupt without sleeping or threads. The
  // init capture turns the structured binding into a plain variable that the inner lambda can
  // copy; the copy is needed because d.Now outlives this call.
  h.adjust = [&, cancel = cancel](Dependencies& d) {
    d.Now = [&, cancel] {
      if (forge.Count("GET", "/api/v1/repos/o/r/issues/12") > 0) cancel();
      return std::chrono::system_clock::now();
    };
  };
  // The body is not even rendered once the interrupt has come.
  int looks = 0;
  // A global hook that counts calls in a local variable, so it must be taken off again before the
  // test returns.
  terminal::detail::markdownLook = [&](std::string_view) { ++looks; };
  auto d = h.deps();
  // Goes through vn::run and not the harness so that the test can pass its own context. The check
  // is not fatal, so the hook is reset even if it fails.
  EXPECT_EQ(vn::run(ctx, {"issue", "view", "12", "-R", "o/r"}, Execute, d), clierr::Exit::Interrupted);
  terminal::detail::markdownLook = nullptr;
  // Proves that the interrupt did happen; otherwise the empty output could have another cause.
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(looks, 0);
}

// Dependencies cost further requests, so the fields asked for decide whether they are read. The
// exact list below shows that `--json title` needs just the issue itself.
TEST_F(IssueCommands, ViewReadsDependenciesOnlyWhenShown) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, issueJSON(12, "open")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/dependencies",
              Reply::Json(200, R"([{"number":4,"repository":{"full_name":"o/r"}}])"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/dependencies?page=2", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/blocks", Reply::Json(200, "[]"));

  auto o = run({"issue", "view", "12", "--json", "title"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"title\":\"T12\"}\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/repos/o/r/issues/12"}));

  forge.ClearRequests();
  o = run({"issue", "view", "12", "--json", "title,blocked_by"});
  EXPECT_EQ(o.out, "{\"blocked_by\":[{\"number\":4,\"repository\":\"o/r\"}],\"title\":\"T12\"}\n");
  // Asking for blocked_by alone reads the blocks list as well; the two are fetched together.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/12/blocks"), 1u);

  forge.ClearRequests();
  // The fields are also worked out from a jq program: ".title" touches no dependency, so none is
  // requested.
  o = run({"issue", "view", "12", "--jq", ".title"});
  EXPECT_EQ(o.out, "T12\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/12/blocks"), 0u);

  // Plain output does show dependencies. One from the same repository is shortened to #4, where
  // the JSON above gave the number and repository apart.
  o = run({"issue", "view", "12"});
  EXPECT_NE(o.out.find("blocked by:\t#4\n"), std::string::npos) << o.out;

  o = run({"issue", "view", "12", "--comments", "--template", "{{.title}}"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(
      o.err,
      "Error: --comments cannot be combined with --json, --jq or --csv; use vn issue comment list <number> --json\n");
}

// --select on a terminal: the view runs as a command line of its own, and
// the question after it still asks through the forms of the list's run; the
// prompter the program was given keeps nothing of either run.
TEST_F(IssueCommands, SelectViewsThenAsksWhatNextOnATerminal) {
  forge.Route("GET", "/api/v1/repos/o/r/issues",
              Reply::Json(200, "[" + issueJSON(12, "open") + "," + issueJSON(13, "open") + "]"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/13", Reply::Json(200, issueJSON(13, "open")));
  formTerminal term(h);
  std::shared_ptr<terminal::FormPrompter> given;
  // The customize function already in place is copied and run first, and only then is the prompter
  // looked at, so given is the one the command starts with.
  h.customize = [&, onTerminal = h.customize](Dependencies& d) {
    onTerminal(d);
    given = std::dynamic_pointer_cast<terminal::FormPrompter>(d.Prompter);
  };
  // Returns a future while the command runs on, so the test can type meanwhile. Each wait for a
  // prompt comes before the keys meant for it, or they might reach the wrong form.
  auto done = term.start({"issue", "list", "--select", "-R", "o/r"});
  ASSERT_TRUE(term.pty.WaitFor("Select an issue (/ to filter)"));
  // Arrow down, then Enter: the cursor starts on 12, so this picks 13.
  term.pty.Send("\x1b[B\r");
  ASSERT_TRUE(term.pty.WaitFor("What next?"));
  term.pty.Send("\r");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto o = done.get();
  EXPECT_EQ(o.code, 0) << o.err;
  // A result of 0 from rfind with start 0 means that the output begins with this text.
  EXPECT_EQ(o.out.rfind("title:\tT13\n", 0), 0u) << o.out;
  // Choosing from the list reads the chosen issue alone.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/12"), 0u);
  ASSERT_TRUE(given);
  // The run colours its own forms, and that setting must not have leaked into the prompter handed
  // in.
  EXPECT_FALSE(given->Color);
}

TEST_F(IssueCommands, CloseAndReopen) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, issueJSON(12, "open")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/13",
              Reply::Json(404, R"({"message":"issue does not exist [id: 0, repo_id: 1, index: 13]"})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/14", Reply::Json(200, issueJSON(14, "closed")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/5",
              Reply::Json(200, issueJSON(5, "closed", R"(,"pull_request":{"merged":true})")));
  // The GET above keeps answering "open", so the closed state printed below can only come from the
  // answer to this PATCH.
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", Reply::Json(201, issueJSON(12, "closed")));

  h.outTTY = true;
  auto o = run({"issue", "close", "12"});
  EXPECT_EQ(o.code, 0) << o.err;
  // On a terminal the confirmation goes to the error stream and standard output stays empty.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "\u2713 Closed issue o/r#12 (T12)\n");
  h.outTTY = false;

  // Two numbers make the JSON an array even if just one succeeds; the pin test shows a bare object
  // for a single number.
  o = run({"issue", "close", "12", "13", "--json", "number,state"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "[{\"number\":12,\"state\":\"closed\"}]\n");
  EXPECT_EQ(o.err, "Error: issue 13: not found in o/r\n");

  forge.ClearRequests();
  // Nothing is left to change, so both are warnings with code 0, and neither the comment nor a
  // PATCH is sent.
  o = run({"issue", "close", "14", "5", "--comment", "Done"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "! Issue o/r#14 (T14) is already closed\n! Pull request o/r#5 (T5) is already merged\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/repos/o/r/issues/14", "GET /api/v1/repos/o/r/issues/5"}));

  // For close, a merged pull request already counts as done; for reopen, the wanted state cannot
  // be reached, so it is an error.
  o = run({"issue", "reopen", "5"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: issue 5: pull request o/r#5 (T5) is already merged; it cannot be reopened\n");

  // A refused change withdraws the comment posted before it.
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", Reply::Json(403, R"({"message":"not allowed"})"));
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/comments", Reply::Json(201, R"({"id":55,"body":"Done"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/comments/55", Reply::Text(204, ""));
  forge.ClearRequests();
  o = run({"issue", "close", "12", "--comment", "Done"});
  EXPECT_EQ(o.code, 1);
  // A withdrawal that works is not mentioned; the user sees just the refusal.
  EXPECT_EQ(o.err.find("comment"), std::string::npos) << o.err;
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET /api/v1/repos/o/r/issues/12", "POST /api/v1/repos/o/r/issues/12/comments",
                        "PATCH /api/v1/repos/o/r/issues/12", "DELETE /api/v1/repos/o/r/issues/comments/55"}));
}

// Against a forge that keeps what is done: the result is read back from the
// forge, not from the request that asked for it.
TEST(IssueCommandsKept, CloseCommentAndReopenLeaveTheIssueSo) {
  vn::testing::FakeForge forge;
  vn::testing::ForgeModel model(forge.URL());
  model.Load(std::string(R"({"user": "alice", "users": [{"id": 1, "login": "alice"}],
    "repos": [{"repo": {"id": 1, "full_name": "o/r", "has_issues": true, "has_pull_requests": true},
               "issues": [{"id": 112, "number": 12, "title": "T12", "state": "open", "user": {"id": 1, "login": "alice"}}]}]})"));
  model.Attach(forge);
  Harness h;
  // This test stands outside the fixture, so it supplies the token and host itself.
  h.env["VORNA_TOKEN"] = kFixtureToken;
  h.env["VORNA_CLI_HOST"] = forge.URL();

  auto o = h.run({"issue", "close", "12", "--comment", "Done", "-R", "o/r"});
  EXPECT_EQ(o.code, 0) << o.err;
  auto issue = model.Issue("o/r", 12);
  EXPECT_EQ(issue["state"], "closed");
  EXPECT_FALSE(issue["closed_at"].is_null());
  EXPECT_EQ(issue["title"], "T12");  // the close leaves the rest as it was
  ASSERT_EQ(model.Comments("o/r", 12).size(), 1u);
  EXPECT_EQ(model.Comments("o/r", 12)[0]["body"], "Done");

  o = h.run({"issue", "reopen", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(model.Issue("o/r", 12)["state"], "open");
  // The closed list is empty again, so the reopen shows in listings too and not just in the
  // issue's own record.
  o = h.run({"issue", "list", "--state", "closed", "-R", "o/r"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
}

TEST_F(IssueCommands, LockAndPin) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, issueJSON(12, "open")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/14", Reply::Json(200, issueJSON(14, "open", R"(,"is_locked":true)")));
  // Answers 200, which the command does not take as success for a lock. The run therefore fails,
  // but the request body can still be checked.
  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/lock", Reply::Json(200, "{}"));
  auto o = run({"issue", "lock", "12", "--reason", "Resolved"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: issue 12: unexpected status: 200\n");
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/lock")[0].body, R"({"lock_reason":"Resolved"})");

  forge.ClearRequests();
  o = run({"issue", "lock", "14", "--reason", "Spam"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "! Issue o/r#14 (T14) is already locked\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/repos/o/r/issues/14"}));

  forge.Route("POST", "/api/v1/repos/o/r/issues/12/pin", Reply::Text(204, ""));
  // The issue JSON has no is_locked field; a missing one is reported as false.
  o = run({"issue", "pin", "12", "--json", "number,locked"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"locked\":false,\"number\":12}\n");
  // The error puts likely reasons before the forge's own message. Just the beginning is compared,
  // which leaves that message open.
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/pin", Reply::Json(500, R"({"message":"boom"})"));
  o = run({"issue", "pin", "12"});
  EXPECT_EQ(o.err.rfind("Error: issue 12: could not pin: it may be pinned already, or too many are: ", 0), 0u) << o.err;
}

TEST_F(IssueCommands, DeleteReadsEverythingFirst) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, issueJSON(12, "open")));
  // An empty pull_request object is enough to mark number 13 as a pull request.
  forge.Route("GET", "/api/v1/repos/o/r/issues/13", Reply::Json(200, issueJSON(13, "open", R"(,"pull_request":{})")));
  forge.Route("GET", "/api/v1/repos/o/r/issues/14", Reply::Json(200, issueJSON(14, "open")));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12", Reply::Text(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/14", Reply::Json(403, R"({"message":"no"})"));

  auto o = run({"issue", "delete", "12"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: confirmation required to delete issue o/r#12 (T12); rerun with --yes\n");
  // Even with --yes and 12 named first, the pull request behind it must prevent the deletion of
  // 12.
  o = run({"issue", "delete", "12", "13", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: o/r#13 (T13) is a pull request; use vn pr delete 13\n");
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/issues/12"), 0u);
  // Machine output does not stand in for the confirmation.
  o = run({"issue", "delete", "12", "--json", "number"});
  EXPECT_EQ(o.code, 2);

  o = run({"issue", "rm", "12", "14", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("Error: issue 14: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("! Deleted issue o/r#12 (T12)\n"), std::string::npos) << o.err;
  // The log was not cleared in this test, so a count of one also shows that the refused runs above
  // deleted nothing.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/issues/12"), 1u);
}

}  // namespace
}  // namespace vn::app
