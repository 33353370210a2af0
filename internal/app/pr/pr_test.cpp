/*
 * Runs the `vn pr` commands against a fake forge and checks exit codes, both output streams and
 * the API requests sent. The usual test registers canned routes, runs a command line through the
 * harness and compares the result; one test calls run functions directly with a substituted
 * finder, and another supplies its own browser. The request log is shared state that grows over
 * the runs of a test, so a count covers everything since the start or the last clear. Registering
 * a path again changes the forge's answer for the runs that follow.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "cmd/vn/run.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// GoogleTest builds a new fixture per test, so routes, requests and environment do not carry over
// from one test to the next.
struct PullCommands : ::testing::Test {
  // Declared before the harness and therefore destroyed after it, so the forge is still there
  // while the harness is torn down.
  vn::testing::FakeForge forge;
  Harness h;

  void SetUp() override {
    // Answers the question of who is logged in, for commands that ask it. The environment below
    // then points the runs at this forge.
    forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"login":"alice"})"));
    h.env["VORNA_TOKEN"] = kFixtureToken;
    h.env["VORNA_CLI_HOST"] = forge.URL();
  }
  // A listing that holds `body` on page 1 and nothing after.
  void listing(const std::string& path, const std::string& body) {
    // The bare path answers pages that have no route of their own, and the `?page=1` route takes
    // precedence over it. A reader that goes on to page 2 gets `[]` and stops.
    forge.Route("GET", path, vn::testing::Reply::Json(200, "[]"));
    forge.Route("GET", path + "?page=1", vn::testing::Reply::Json(200, body));
  }
  // Counts the requests a command makes for its own data, leaving out the reads of the user and of
  // the API settings. A log of `/user`, `/pulls` and `/pulls/13` gives 2.
  std::size_t apiRequests() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.path != "/api/v1/user" && r.path != "/api/v1/settings/api";
    return n;
  }
};

// A field that the listing can supply must cost nothing more, while reviews and the merger need
// further reads per pull request.
TEST_F(PullCommands, ListReadsOnlyWhatTheFieldsNeed) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls", vn::testing::Reply::Json(200, "[]"));
  auto empty = h.run({"pr", "list", "-R", "o/r", "--json", "number,title"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/pulls");
  // An assertion, because the lines below index the first request. It also shows that an empty
  // page ends the listing.
  ASSERT_EQ(sent.size(), 1u);
  // These three values are the defaults of pullListOptions; a changed default shows up here.
  EXPECT_EQ(sent[0].Param("state"), "open");
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_EQ(sent[0].Param("limit"), "30");

  const std::string pull = R"({"id":13,"number":13,"title":"t","state":"open","base":{"ref":"main"},
    "merged_by":{"login":"bob"}})";
  // Replaces the empty listing above. It has no page number, so a needless read of a second page
  // would get the same pull request again and raise the request count.
  forge.Route("GET", "/api/v1/repos/o/r/pulls", vn::testing::Reply::Json(200, "[" + pull + "]"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", vn::testing::Reply::Json(200, pull));
  listing("/api/v1/repos/o/r/pulls/13/reviews",
          R"([{"id":1,"state":"APPROVED","official":true,"user":{"login":"b"}}])");
  // One approval is required and the review above is official, which makes the decision further
  // down `approved`.
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", vn::testing::Reply::Json(200, R"({"required_approvals":1})"));
  struct Case {
    std::vector<std::string> output;
    std::vector<std::string> extraPaths;
  };
  // Each case names the output flags and the paths they must add. The listing already carries
  // `merged_by`, yet the last case still expects the single record to be read.
  const Case cases[] = {
      {{"--json", "number,title"}, {}},
      {{"--json", "number,reviews"}, {"/api/v1/repos/o/r/pulls/13/reviews", "/api/v1/repos/o/r/branches/main"}},
      {{"--jq", ".[].merged_by"}, {"/api/v1/repos/o/r/pulls/13"}},
  };
  for (const auto& c : cases) {
    // Without the clear, requests of the previous case would count towards this one.
    forge.ClearRequests();
    std::vector<std::string> args{"pr", "list", "-R", "o/r"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 0) << got.err;
    for (const auto& p : c.extraPaths) EXPECT_GE(forge.Count("GET", p), 1u) << c.output[1] << " " << p;
    // One listing plus however often the named paths were read. Two review pages and one branch
    // read give 1 + 2 + 1 = 4; a request to some other path makes the real total larger and fails
    // the comparison.
    std::size_t expected = 1 + (c.extraPaths.empty() ? 0 : forge.Count("GET", c.extraPaths[0]));
    if (c.extraPaths.size() > 1) expected += forge.Count("GET", c.extraPaths[1]);
    EXPECT_EQ(apiRequests(), expected) << c.output[1];
  }
  auto reviewed = h.run({"pr", "list", "-R", "o/r", "--json", "number,review_decision"});
  EXPECT_EQ(reviewed.out, R"([{"number":13,"review_decision":"approved"}])"
                          "\n");
  // `--jq` prints a string result bare, without JSON quotes.
  auto merger = h.run({"pr", "list", "-R", "o/r", "--jq", ".[].merged_by"});
  EXPECT_EQ(merger.out, "bob\n");
}

// The forge is asked for closed pull requests and the command drops the unmerged ones itself: of 3
// and 4, only 3 has `merged` set.
TEST_F(PullCommands, ListMergedFiltersClosedPages) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              vn::testing::Reply::Json(200, R"([{"id":3,"number":3,"state":"closed","merged":true},
                {"id":4,"number":4,"state":"closed","merged":false}])"));
  auto got = h.run({"pr", "list", "-R", "o/r", "--state", "merged", "--json", "number"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, R"([{"number":3}])"
                     "\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/pulls");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Param("state"), "closed");
  // The filter runs after the read, so the page size sent is 50 here and not the 30 results of a
  // plain listing.
  EXPECT_EQ(sent[0].Param("limit"), "50");
}

TEST_F(PullCommands, ListUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A milestone that reads as a number must be positive, so `0` and `-3` are refused and not
  // looked up as titles.
  const Case cases[] = {
      {{"--milestone", "0"}, "--milestone must be a milestone title or a positive ID"},
      {{"--milestone", "-3"}, "--milestone must be a milestone title or a positive ID"},
      {{"--assignee", "x", "--no-assignee"}, "--assignee cannot be combined with --no-assignee"},
      {{"--web", "--author", "me"}, "--author cannot be combined with --web"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"pr", "list", "-R", "o/r"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto got = h.run(args);
    // Exit code 2 marks a usage error; failures met while running give 1 in the tests below.
    EXPECT_EQ(got.code, 2) << c.message;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
  // Covers the four runs together: the flags are refused before the listing is requested.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/pulls"), 0u);
}

TEST_F(PullCommands, ListEmptyMessagesOnATerminal) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls", vn::testing::Reply::Json(200, "[]"));
  // The messages are for a person at a terminal, so both streams are made terminals; the text
  // itself goes to standard error.
  h.outTTY = h.errTTY = true;
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  // Sorting does not count as a filter, since it cannot hide a result, but `--draft` does. With
  // `--state all` the word "open" has to go.
  const Case cases[] = {
      {{}, "no open pull requests in o/r"},
      {{"--sort", "oldest"}, "no open pull requests in o/r"},
      {{"--draft"}, "no open pull requests match your filters in o/r"},
      {{"--state", "all"}, "no pull requests in o/r"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"pr", "list", "-R", "o/r"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
}

TEST_F(PullCommands, ViewRecordAndErrors) {
  // The head is a `refs/pull/7/head` reference, so the branch name comes from the label after the
  // owner: `alice:fix/login` gives `fix/login`, and the remote branch is reported as deleted.
  // `merged` turns the state `closed` into `merged`.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/7",
              vn::testing::Reply::Json(200, R"({"id":7,"number":7,"state":"closed","merged":true,
                "head":{"ref":"refs/pull/7/head","label":"alice:fix/login"},"base":{"ref":"main"}})"));
  auto got = h.run({"pr", "view", "7", "-R", "o/r", "--json", "head,head_remote_deleted,state,merged_by,assignees"});
  EXPECT_EQ(got.code, 0) << got.err;
  // Keys come out in alphabetical order, not in the order asked for. A missing list becomes `[]`
  // and a missing person `null`.
  EXPECT_EQ(got.out,
            R"({"assignees":[],"head":"fix/login","head_remote_deleted":true,"merged_by":null,"state":"merged"})"
            "\n");
  EXPECT_EQ(apiRequests(), 1u);

  // Number 13 has no pull request route, so that read fails. The repository and the issue are what
  // let the command explain why.
  forge.Route("GET", "/api/v1/repos/o/r", vn::testing::Reply::Json(200, R"({"id":1,"has_pull_requests":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/13", vn::testing::Reply::Json(200, R"({"id":3,"number":13})"));
  auto issue = h.run({"pr", "view", "13", "-R", "o/r"});
  EXPECT_EQ(issue.code, 1);
  EXPECT_NE(issue.err.find("#13 in o/r is an issue, not a pull request"), std::string::npos) << issue.err;

  auto both = h.run({"pr", "view", "7", "-R", "o/r", "--comments", "--json", "title"});
  // A conflict of flags gives 2, where the wrong kind of number above gave 1.
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("--comments cannot be combined with --json"), std::string::npos) << both.err;
}

// The repositories of a pull request's branches are read only for the few
// keys the record takes from them; those still come out of list and view.
TEST_F(PullCommands, BranchRepositoriesStillNameTheHead) {
  const std::string base = R"({"id":1,"full_name":"o/r","owner":{"login":"o","id":3},"clone_url":"https://x/o/r.git",
    "permissions":{"admin":false,"push":true,"pull":true},"topics":["a"],"has_issues":true})";
  const std::string fork = R"({"id":2,"full_name":"alice/r","fork":true,"parent":)" + base + "}";
  // Doubled braces are literal braces to fmt. `pull(8, fork)` fills in number 8, title `t8` and
  // branch `fix8`, with the fork as the head repository and `base` as the base repository.
  auto pull = [&](int n, const std::string& head) {
    return fmt::format(R"({{"id":{0},"number":{0},"state":"open","title":"t{0}",
      "head":{{"ref":"fix{0}","label":"fix{0}","repo":{1}}},"base":{{"ref":"main","repo":{2}}}}})",
                       n, head, base);
  };
  // One pull request comes from a fork and one from the repository itself, so a mix-up of head and
  // base repository would show as `o/r` in the first entry.
  listing("/api/v1/repos/o/r/pulls", "[" + pull(8, fork) + "," + pull(7, base) + "]");
  auto list = h.run({"pr", "list", "-R", "o/r", "--json", "number,head,head_repo"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            R"([{"head":"fix8","head_repo":"alice/r","number":8},{"head":"fix7","head_repo":"o/r","number":7}])"
            "\n");
  forge.Route("GET", "/api/v1/repos/o/r/pulls/8", vn::testing::Reply::Json(200, pull(8, fork)));
  auto view = h.run({"pr", "view", "8", "-R", "o/r", "--json", "head_repo,head"});
  EXPECT_EQ(view.code, 0) << view.err;
  EXPECT_EQ(view.out, R"({"head":"fix8","head_repo":"alice/r"})"
                      "\n");
  // A repository record that does not read as one fails the command.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/9",
              vn::testing::Reply::Json(200, pull(9, R"({"full_name":["not","a","name"]})")));
  auto bad = h.run({"pr", "view", "9", "-R", "o/r", "--json", "head_repo"});
  // The array in `full_name` makes the record unreadable. The run fails with nothing on standard
  // output, so a script does not receive a partial record.
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
}

TEST_F(PullCommands, RunsFindAndReadThePullRequestThroughTheFinder) {
  // The finder stands in for the forge's pull requests: the run never asks
  // the forge for one.
  std::vector<std::string> looked;
  // Applied to the command's environment in place of the forge's finder. The steps are logged in
  // `looked` in the order they happen, through a reference shared by the nested functions.
  auto finder = [&looked](commandEnv& env) {
    env.pulls.lookup = [&looked](const target&) {
      pullLookup l;
      // Only this lookup is filled in. The branch `fix` matches an open pull request, so the run
      // has no need of the other two.
      l.listOpen = [&looked](const Context&) -> Result<std::vector<pullHead>> {
        looked.push_back("open");
        // The values stand for number, head branch, head repository and state, in that order.
        return std::vector<pullHead>{{9, "fix", "o/r", "open"}};
      };
      return l;
    };
    env.pulls.read = [&looked](const Context&, const target& t, std::int64_t n) -> Result<services::Pull> {
      // Logging the repository as well as the number shows that the target chosen by the run
      // reaches the read.
      looked.push_back("read " + t.Repo + "#" + std::to_string(n));
      services::Pull p;
      p.Number = n;
      p.Title = "Fix it";
      // An already closed pull request makes `close` end with a warning and no error, so no change
      // is sent to the forge.
      p.State = "closed";
      return p;
    };
  };
  // A number is read directly. A branch name first goes through the open pull requests, which turn
  // `fix` into 9, and then that number is read.
  const struct {
    std::string arg;
    std::vector<std::string> looked;
    std::string warning;
  } cases[] = {
      {"7", {"read o/r#7"}, "! Pull request o/r#7 (Fix it) is already closed\n"},
      {"fix", {"open", "read o/r#9"}, "! Pull request o/r#9 (Fix it) is already closed\n"},
  };
  for (const auto& c : cases) {
    looked.clear();
    directRun direct(h.deps(), {"pr", "close"});
    direct.app->opts.repo = "o/r";
    pullStateOptions o;
    o.args = {c.arg};
    auto err = callRun<pullStateOptions>(direct, runPullState, o, finder);
    EXPECT_FALSE(err) << c.arg << ": " << err.Message();
    EXPECT_EQ(looked, c.looked) << c.arg;
    EXPECT_EQ(h.err(), c.warning) << c.arg;
  }
  // The finder replaced the lookups and the reads, so a request counted here would mean the run
  // had gone round it.
  EXPECT_EQ(apiRequests(), 0u);

  // --comments beside machine output is refused before anything is found.
  looked.clear();
  directRun view(h.deps(), {"pr", "view"});
  view.app->opts.repo = "o/r";
  // Direct runs parse no command line, so this stands in for `--json title`.
  view.app->opts.json = "title";
  pullViewOptions v;
  v.args = {"7"};
  v.comments = true;
  auto refused = callRun<pullViewOptions>(view, runPullView, v, finder);
  EXPECT_EQ(clierr::ExitCode(refused), 2);
  EXPECT_TRUE(looked.empty());
}

TEST_F(PullCommands, ViewDecisionWhenTheBranchCannotBeRead) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"state":"open","base":{"ref":"main"}})"));
  listing("/api/v1/repos/o/r/pulls/13/reviews",
          R"([{"id":1,"state":"APPROVED","official":true,"user":{"login":"b"}}])");
  // With a server error the approval rule is unknown. The command still succeeds, but one approval
  // is not enough to claim `approved`, so it answers `review_required` and warns.
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", vn::testing::Reply::Json(500, R"({"message":"boom"})"));
  auto got = h.run({"pr", "view", "13", "-R", "o/r", "--json", "review_decision"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, R"({"review_decision":"review_required"})"
                     "\n");
  EXPECT_NE(got.err.find("could not read the approval rule of branch \"main\""), std::string::npos) << got.err;

  // A 404 is treated differently from the 500 above: the approval counts, the decision is
  // `approved` and there is no warning.
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", vn::testing::Reply::Json(404, R"({"message":"not found"})"));
  auto plain = h.run({"pr", "view", "13", "-R", "o/r", "--json", "review_decision"});
  EXPECT_EQ(plain.out, R"({"review_decision":"approved"})"
                       "\n");
  EXPECT_EQ(plain.err, "");
}

TEST_F(PullCommands, ViewPipedThread) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"title":"Fix it","state":"open","draft":true,
                "mergeable":true,"user":{"login":"alice"},"head":{"ref":"fix","sha":"abc","repo":{"full_name":"o/r"}},
                "base":{"ref":"main"},"body":"the body"})"));
  listing("/api/v1/repos/o/r/pulls/13/reviews", "[]");
  // Checks are looked up by head commit, so this path must match the `sha` in the record above.
  listing("/api/v1/repos/o/r/statuses/abc", R"([{"id":1,"status":"success","context":"ci"}])");
  auto got = h.run({"pr", "view", "13", "-R", "o/r"});
  EXPECT_EQ(got.code, 0) << got.err;
  // Draft status overrides two fields of the record: `open` is shown as `draft`, and `mergeable`
  // is `no` although the forge said true.
  for (const char* want : {"title:\tFix it\n", "state:\tdraft\n", "checks:\t1 successful\n",
                           "mergeable:\tno \u2014 draft; mark it ready with: vn pr ready 13\n", "the body"}) {
    EXPECT_NE(got.out.find(want), std::string::npos) << want << " in " << got.out;
  }
  // A draft reads no blockers.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/13/blocks"), 0u);
  // Neither dependency direction may be requested, since a draft already has its reason for not
  // being mergeable.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/13/dependencies"), 0u);
}

// Exit codes carry the outcome: 8 while a check is pending, 1 after a failure and 0 when there are
// none. Of two statuses with the same context the one with the higher ID counts, so 9 `pending`
// beats 5 `success`.
TEST_F(PullCommands, ChecksOutcomes) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(
                  200, R"({"id":13,"number":13,"state":"open","head":{"sha":"abc"},"base":{"ref":"main"}})"));
  struct Case {
    std::string statuses;
    std::vector<std::string> output;
    std::string out;
    int code;
    std::string err;
  };
  // clang-format off
  const Case cases[] = {
      {R"([{"id":5,"status":"success","context":"ci"},{"id":9,"status":"pending","context":"ci"}])",
       {"--json", "name,state"}, R"([{"name":"ci","state":"pending"}])" "\n", 8, ""},
      {R"([{"id":5,"status":"success","context":"ci"},{"id":9,"status":"failure","context":"ci"}])",
       {"--json", "name,state"}, R"([{"name":"ci","state":"failure"}])" "\n", 1, ""},
      {"[]", {"--json", "name,state"}, "[]\n", 0, ""},
      {"[]", {}, "", 0, "no checks reported for pull request o/r#13\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Registered again per case, so the same commit reports different statuses from run to run.
    listing("/api/v1/repos/o/r/statuses/abc", c.statuses);
    std::vector<std::string> args{"pr", "checks", "13", "-R", "o/r"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, c.code) << c.statuses << got.err;
    EXPECT_EQ(got.out, c.out);
    // The notice about missing checks belongs to plain output. With `--json` an empty array says
    // the same and standard error stays empty.
    EXPECT_EQ(got.err, c.err);
  }
}

TEST_F(PullCommands, ChecksFlagErrorsSendNothing) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  // The first two need `--watch`, the next two are out of range even with it, and the last two ask
  // for something a browser page cannot give. An interval of `500ms` is under the one-second
  // minimum.
  const Case cases[] = {
      {{"--interval", "10s"}, "--interval requires --watch"},
      {{"--timeout", "10m"}, "--timeout requires --watch"},
      {{"--interval", "500ms", "--watch"}, "--interval must be at least 1s"},
      {{"--timeout", "0", "--watch"}, "--timeout must be positive"},
      {{"--web", "--watch"}, "--watch cannot be combined with --web"},
      {{"--web", "--required"}, "--required cannot be combined with --web"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"pr", "checks", "13"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << c.message;
    // Compares the whole of standard error, so extra usage text would fail the test.
    EXPECT_EQ(got.err, "Error: " + c.message + "\n");
  }
  // Stricter than apiRequests: not even the login or the API settings may be read before the flags
  // have been checked.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(PullCommands, ChecksWatchPiped) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"state":"open","head":{"sha":"abc"}})"));
  forge.Route("GET", "/api/v1/repos/o/r/statuses/abc", vn::testing::Reply::Json(200, "[]"));
  // The first poll sees a pending check and the second a failed one with a higher ID, which ends
  // the watch. Later pages still get the empty list registered above.
  forge.RouteSequence("GET", "/api/v1/repos/o/r/statuses/abc?page=1",
                      {vn::testing::Reply::Json(200, R"([{"id":1,"status":"pending","context":"ci"}])"),
                       vn::testing::Reply::Json(200, R"([{"id":2,"status":"failure","context":"ci"}])")});
  // One second is the shortest interval the command accepts, so the test waits about that long
  // between its two polls.
  auto got = h.run({"pr", "checks", "13", "-R", "o/r", "--watch", "--interval", "1s"});
  EXPECT_EQ(got.code, 1) << got.err;
  // Progress goes to standard error, one line per poll, which leaves standard output to the final
  // table.
  EXPECT_EQ(got.err,
            "checks: 0 failing, 0 successful, and 1 pending check\n"
            "checks: 1 failing, 0 successful, and 0 pending check\n");
  EXPECT_EQ(got.out, "ci\tfailure\t\t\n");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// Completion is tested through the `__complete` command, whose last argument is the word being
// typed. Suggestions come back as a value, a tab and a description.
TEST_F(PullCommands, CompletionOffersPullRequestsAndLabels) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              vn::testing::Reply::Json(200, R"([{"id":13,"number":13,"title":"Fix it"}])"));
  // The owner is not an organisation here; that answer must not keep the repository's own labels
  // from being offered.
  forge.Route("GET", "/api/v1/orgs/o", vn::testing::Reply::Json(404, R"({"message":"not found"})"));
  listing("/api/v1/repos/o/r/labels", R"([{"id":1,"name":"bug","description":"broken"}])");
  auto pulls = h.run({"__complete", "pr", "checks", "-R", "o/r", ""});
  EXPECT_NE(pulls.out.find("13\tFix it\n"), std::string::npos) << pulls.out << pulls.err;
  // Completion offers open pull requests. `at` throws if no request was sent, where plain indexing
  // would be undefined.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/pulls").at(0).Param("state"), "open");
  auto labels = h.run({"__complete", "pr", "list", "-R", "o/r", "--label", "b"});
  EXPECT_NE(labels.out.find("bug\tbroken\n"), std::string::npos) << labels.out << labels.err;
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(PullCommands, ChecksWatchTimesOutOnTheLiveView) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"state":"open","head":{"sha":"abc"}})"));
  // The check stays pending for the whole test, so only the timeout can end the watch.
  listing("/api/v1/repos/o/r/statuses/abc", R"([{"id":1,"status":"pending","context":"ci"}])");
  h.outTTY = true;
  // Polls fall at about 0 s and 1 s, and the limit of 1.5 s runs out before a third one at 2 s.
  auto got = h.run({"pr", "checks", "13", "-R", "o/r", "--watch", "--interval", "1s", "--timeout", "1500ms"});
  // A timeout has its own exit code, 3, apart from the 8 of a single look at pending checks.
  EXPECT_EQ(got.code, 3) << got.err;
  EXPECT_NE(got.err.find("timed out after 1.5s waiting for 1 pending check"), std::string::npos) << got.err;
  // These sequences enter and leave the terminal's alternate screen. The last exit is taken, so
  // text found after that position is on the normal screen.
  auto entered = got.out.find("\x1b[?1049h"), left = got.out.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos) << got.out;
  // Must stop the test on failure, because `left` is the starting position of the search at the
  // end.
  ASSERT_NE(left, std::string::npos) << got.out;
  EXPECT_NE(got.out.find("Refreshing every 1s. Press Ctrl+C to quit."), std::string::npos);
  // The last state stays on the normal screen.
  EXPECT_NE(got.out.find("Some checks are still pending", left), std::string::npos) << got.out;
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(PullCommands, WebOpensThePageAndPrintsNothing) {
  // The record's address is on another host than the fake forge, which shows whether a command
  // opened the address from the record or built one itself.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"html_url":"https://h/o/r/pulls/13"})"));
  struct Case {
    std::vector<std::string> args;
    std::string url;
  };
  // `list` and `diff` build their address from the forge's URL, while `view` and `checks` use the
  // one in the record. `--state merged` opens the closed list, and the default state adds no
  // query.
  const Case cases[] = {
      {{"pr", "list", "-R", "o/r", "--web"}, forge.URL() + "/o/r/pulls"},
      {{"pr", "list", "-R", "o/r", "--web", "--state", "merged"}, forge.URL() + "/o/r/pulls?state=closed"},
      {{"pr", "list", "-R", "o/r", "--web", "--state", "all"}, forge.URL() + "/o/r/pulls?state=all"},
      {{"pr", "view", "13", "-R", "o/r", "--web"}, "https://h/o/r/pulls/13"},
      {{"pr", "checks", "13", "-R", "o/r", "--web"}, "https://h/o/r/pulls/13"},
      {{"pr", "diff", "13", "-R", "o/r", "--web", "--stat"}, forge.URL() + "/o/r/pulls/13/files"},
  };
  for (const auto& c : cases) {
    // A new recorder per case, so the comparison below proves that exactly one page was opened.
    auto browser = std::make_shared<recordingBrowser>();
    auto d = h.deps();
    d.Browser = browser;
    // Called below the harness's own `run`, because the dependencies have been changed to carry
    // the recording browser.
    int code = vn::run(Context::Background(), c.args, Execute, d);
    EXPECT_EQ(code, 0) << c.url;
    EXPECT_EQ(browser->opened, (std::vector<std::string>{c.url}));
    // The stream is held through its interface; the cast reaches the buffer behind it to read what
    // was printed.
    EXPECT_EQ(std::dynamic_pointer_cast<terminal::Buffer>(d.Streams.Out)->String(), "") << c.url;
  }
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(PullCommands, ViewReadsDependenciesAndReviewsOnlyWhenAsked) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              vn::testing::Reply::Json(200, R"({"id":13,"number":13,"title":"t","state":"open"})"));
  listing("/api/v1/repos/o/r/issues/13/dependencies", R"([{"number":4,"repository":{"full_name":"o/r"}}])");
  listing("/api/v1/repos/o/r/issues/13/blocks", "[]");
  auto title = h.run({"pr", "view", "13", "-R", "o/r", "--json", "title"});
  EXPECT_EQ(title.out, R"({"title":"t"})"
                       "\n");
  // A title needs just the pull request itself, so a request for dependencies or reviews would
  // raise this to 2 or more.
  EXPECT_EQ(apiRequests(), 1u);
  auto deps = h.run({"pr", "view", "13", "-R", "o/r", "--json", "blocked_by,blocks"});
  EXPECT_EQ(deps.code, 0) << deps.err;
  // No blocked pull requests gives `[]` and not `null`, because the list was read and found empty.
  EXPECT_EQ(deps.out, R"({"blocked_by":[{"number":4,"repository":"o/r"}],"blocks":[]})"
                      "\n");
  // The log was not cleared between the runs, so this holds for both of them.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/pulls/13/reviews"), 0u);
}

TEST_F(PullCommands, ListStateColumnOnATerminal) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              vn::testing::Reply::Json(200, R"([{"id":1,"number":1,"title":"t","state":"open","user":{"login":"a"},
                "head":{"ref":"fix","repo":{"full_name":"o/r"}}}])"));
  h.outTTY = true;
  auto open = h.run({"pr", "list", "-R", "o/r"});
  EXPECT_EQ(open.code, 0) << open.err;
  // With the default filter the rows are open alike, so the STATE column is left out; `--state
  // all` below brings it back.
  EXPECT_EQ(open.out.find("STATE"), std::string::npos) << open.out;
  EXPECT_NE(open.out.find("BRANCH"), std::string::npos) << open.out;
  auto all = h.run({"pr", "list", "-R", "o/r", "--state", "all"});
  EXPECT_NE(all.out.find("STATE"), std::string::npos) << all.out;
}

}  // namespace
}  // namespace vn::app
