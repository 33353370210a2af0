/*
 * Runs the vn runner commands from argument list to exit code against a fake forge that answers
 * fixed routes and records the requests it gets. The tests compare standard output and standard
 * error with what was sent, so they cover the parameters, the scope paths and the cases where no
 * write may happen. Routes are added before the run that needs them. Where several runs share a
 * test, the recorded requests are cleared before counts that must cover one run alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// The states are mixed on purpose: busy and ephemeral are set and disabled is not, so enabling
// this runner changes nothing and disabling it does. The null among the labels has to be skipped,
// leaving "linux, x64".
const char* const runner3 =
    R"({"id":3,"name":"build-1","status":"online","busy":true,"disabled":false,"ephemeral":true,)"
    R"("labels":[{"id":1,"name":"linux","type":"custom"},null,{"id":2,"name":"x64","type":"custom"}]})";

// Each test gets a new fixture, so routes, recorded requests and terminal settings do not carry
// over from one test to the next.
struct Runner : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  Runner() {
    serveRepository(forge, h);
    // The view, state and delete commands all read the runner first, so this route is shared. A
    // test may register the same path again to serve another runner.
    forge.Route("GET", "/api/v1/repos/o/r/actions/runners/3", Reply::Json(200, runner3));
  }
  // Counts the requests other than GET, so a result of 0 shows that a command only read.
  std::size_t writes() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests())
      if (r.method != "GET") ++n;
    return n;
  }
};

TEST_F(Runner, ListFiltersAndScopes) {
  forge.Route("GET", "/api/v1/repos/o/r/actions/runners",
              Reply::Json(200, std::string(R"({"total_count":1,"runners":[)") + runner3 + "]}"));
  forge.Route("GET", "/api/v1/orgs/acme/actions/runners", Reply::Json(200, R"({"total_count":0,"runners":[]})"));
  auto o = h.run({"runner", "list", "-R", "o/r", "--enabled"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped output has no header and separates the cells with tabs. The null label is gone, and
  // since disabled is false only two notes remain.
  EXPECT_EQ(o.out, "3\tbuild-1\tonline\tlinux, x64\tbusy, ephemeral\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/actions/runners");
  ASSERT_EQ(sent.size(), 1u);
  // --enabled travels as disabled=false; the page and limit checked next are the defaults of
  // runnerListOptions.
  EXPECT_EQ(sent[0].Param("disabled"), "false");
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_EQ(sent[0].Param("limit"), "30");

  struct Case {
    std::vector<std::string> args;
    std::string path, disabled;
    // Needed because Param gives an empty string for a parameter that was not sent; counting the
    // key tells "absent" from "present but empty".
    bool hasFilter;
  };
  for (const auto& c : std::vector<Case>{
           {{"--disabled", "-R", "o/r"}, "/api/v1/repos/o/r/actions/runners", "true", true},
           {{"-R", "o/r"}, "/api/v1/repos/o/r/actions/runners", "", false},
           {{"--org", "acme"}, "/api/v1/orgs/acme/actions/runners", "", false},
       }) {
    // Drops the requests of the earlier runs but keeps the routes, so the size of 1 below covers
    // this case alone.
    forge.ClearRequests();
    std::vector<std::string> args{"runner", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = h.run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto got = forge.Requests("GET", c.path);
    ASSERT_EQ(got.size(), 1u) << c.path;
    EXPECT_EQ(got[0].params.count("disabled"), c.hasFilter ? 1u : 0u);
    EXPECT_EQ(got[0].Param("disabled"), c.disabled);
  }

  // An empty list says so on a terminal, naming the scope.
  h.errTTY = h.outTTY = true;
  auto empty = h.run({"runner", "list", "--org", "acme"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_THAT(empty.err, HasSubstr("no runners for organization acme"));
}

// Each row fails with exit code 2 at a different point: the scope flags, the filter check in
// runRunnerList, the ID parsing in readRunner and the output declared by the delete command.
TEST_F(Runner, UsageErrorsComeBeforeAnyRequest) {
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"runner", "list", "--org", "acme", "--account"}, "--org cannot be combined with --account"},
           {{"runner", "list", "--global", "-R", "o/r"}, "--global cannot be combined with --repo"},
           {{"runner", "list", "--disabled", "--enabled", "-R", "o/r"}, "--disabled cannot be combined with --enabled"},
           {{"runner", "view", "x3", "-R", "o/r"}, "invalid resource number \"x3\""},
           {{"runner", "delete", "3", "--json", "id", "-R", "o/r"},
            "runner deletion does not return a resource; --json is not supported"},
       }) {
    forge.ClearRequests();
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << message;
    EXPECT_THAT(o.err, HasSubstr(message));
    // Only paths containing "runners" are ruled out; a request for something else would not fail
    // the test.
    for (const auto& r : forge.Requests()) EXPECT_THAT(r.path, Not(HasSubstr("runners"))) << message;
  }
}

TEST_F(Runner, ViewShowsTheFlagsAndTheScope) {
  // The "#" prefix is accepted, and the request still goes to runners/3.
  auto o = h.run({"runner", "view", "#3", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // This is the piped form, so the status appears as a field; runnerView marks that field as piped
  // only because a badge also carries it.
  EXPECT_EQ(o.out,
            "title:\tbuild-1\nstatus:\tonline\nscope:\to/r\nbusy:\tyes\ndisabled:\tno\nephemeral:\tyes\n"
            "labels:\tlinux, x64\nurl:\t" +
                forge.URL() + "/o/r/settings/actions/runners/3\n");
  forge.Route("GET", "/api/v1/admin/actions/runners/3", Reply::Json(200, runner3));
  auto global = h.run({"runner", "view", "3", "--global"});
  ASSERT_EQ(global.code, 0) << global.err;
  // The instance scope has no "scope" field, and its link uses the admin path instead of a
  // repository's settings.
  EXPECT_THAT(global.out, Not(HasSubstr("scope:")));
  EXPECT_THAT(global.out, HasSubstr("/-/admin/actions/runners/3\n"));

  forge.Route("GET", "/api/v1/orgs/acme/actions/runners/9", Reply::Json(404, R"({"message":"runner not found"})"));
  // The organization itself answers with 200, so the error has to blame the runner and not the
  // scope.
  forge.Route("GET", "/api/v1/orgs/acme", Reply::Json(200, R"({"id":5,"name":"acme"})"));
  auto missing = h.run({"runner", "view", "9", "--org", "acme"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("runner 9 not found in acme"));
}

TEST_F(Runner, EnableAndDisableWriteOnlyAChange) {
  forge.Route("PATCH", "/api/v1/repos/o/r/actions/runners/3",
              Reply::Json(200, R"({"id":3,"name":"build-1","status":"online","disabled":true})"));
  h.outTTY = true;
  // runner3 has disabled false, so the command finds nothing to change: it succeeds with a notice
  // and sends no PATCH.
  auto same = h.run({"runner", "enable", "3", "-R", "o/r"});
  ASSERT_EQ(same.code, 0) << same.err;
  EXPECT_THAT(same.err, HasSubstr("runner 3 (build-1) of o/r is already enabled"));
  EXPECT_EQ(writes(), 0u);

  auto changed = h.run({"runner", "disable", "3", "-R", "o/r"});
  ASSERT_EQ(changed.code, 0) << changed.err;
  EXPECT_THAT(changed.err, HasSubstr("Disabled runner 3 (build-1) of o/r"));
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/actions/runners/3");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"disabled":true})");

  // With --json the runner the server returned is printed.
  h.outTTY = false;
  // The GET route still reports the runner as enabled, so this second disable is a change again.
  // The true printed below can therefore come only from the PATCH reply. Keys are printed in
  // alphabetical order, not in the order asked for.
  auto json = h.run({"runner", "disable", "3", "-R", "o/r", "--json", "id,disabled"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, R"({"disabled":true,"id":3})"
                      "\n");
}

TEST_F(Runner, DeleteReadsTheRunnerAndAsks) {
  forge.Route("DELETE", "/api/v1/repos/o/r/actions/runners/3", Reply::Text(204, ""));
  forge.Route("GET", "/api/v1/repos/o/r/actions/runners/8", Reply::Json(404, R"({"message":"runner not found"})"));
  // --yes skips the question but not the read, so an unknown ID fails with exit code 1 before a
  // DELETE is tried.
  auto missing = h.run({"runner", "delete", "8", "--yes", "-R", "o/r"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("runner 8 not found in o/r"));

  // With neither --yes nor a terminal to ask on, the command refuses with exit code 2, and the
  // count of writes stays 0.
  auto unasked = h.run({"runner", "delete", "3", "-R", "o/r"});
  EXPECT_EQ(unasked.code, 2);
  EXPECT_THAT(unasked.err, HasSubstr("confirmation required"));
  EXPECT_EQ(writes(), 0u);

  h.outTTY = true;
  auto yes = h.run({"runner", "delete", "3", "--yes", "-R", "o/r"});
  ASSERT_EQ(yes.code, 0) << yes.err;
  EXPECT_THAT(yes.err, HasSubstr("Deleted runner 3 (build-1) from o/r"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/actions/runners/3"), 1u);
}

TEST_F(Runner, TokenIsPrintedOnceAndWithheldInADryRun) {
  forge.Route("POST", "/api/v1/repos/o/r/actions/runners/registration-token", Reply::Json(200, R"({"token":"ABC"})"));
  auto o = h.run({"runner", "token", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "ABC\n");
  // Standard error stays empty and the token stands alone on its line, so $(vn runner token)
  // captures exactly the token.
  EXPECT_EQ(o.err, "");
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/actions/runners/registration-token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "");

  auto json = h.run({"runner", "token", "-R", "o/r", "--json", "token"});
  EXPECT_EQ(json.out, R"({"token":"ABC"})"
                      "\n");

  // The two runs above each sent a POST, which writes() would otherwise count against the dry run.
  forge.ClearRequests();
  auto dry = h.run({"runner", "token", "-R", "o/r", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("Dry run: would send POST " + forge.URL() +
                                 "/api/v1/repos/o/r/actions/runners/registration-token"));
  // Both streams are searched, since the token must not show up in the notice either.
  EXPECT_THAT(dry.out + dry.err, Not(HasSubstr("ABC")));
  EXPECT_EQ(writes(), 0u);
}

TEST_F(Runner, ServerTextIsMadeSafe) {
  // Replaces the fixture's runner 3 with one whose name holds an escape character, the start of a
  // terminal color sequence.
  forge.Route("GET", "/api/v1/repos/o/r/actions/runners/3",
              Reply::Json(200, R"({"id":3,"name":"bad\u001b[31mname","status":"idle","disabled":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/actions/runners",
              Reply::Json(200, R"({"total_count":1,"runners":[{"id":3,"name":"bad\u001b[31mname","status":"idle"}]})"));
  auto list = h.run({"runner", "list", "-R", "o/r"});
  // Only the escape byte is removed and "[31m" stays as plain text. The two tabs at the end stand
  // for the empty Labels and Notes cells.
  EXPECT_EQ(list.out, "3\tbad[31mname\tidle\t\t\n");
  auto warned = h.run({"runner", "disable", "3", "-R", "o/r"});
  EXPECT_EQ(warned.code, 0) << warned.err;
  EXPECT_THAT(warned.err, HasSubstr("runner 3 (bad[31mname) of o/r is already disabled"));
  EXPECT_THAT(warned.err, Not(HasSubstr("\x1b")));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(Runner, IDsCompleteFromTheScopeOfTheFlags) {
  forge.Route("GET", "/api/v1/user/actions/runners",
              Reply::Json(200, R"({"total_count":1,"runners":[{"id":12,"name":"laptop","status":"offline"}]})"));
  // Completes an ID starting with "1" through the hidden __complete command. --account has to be
  // honored during completion, so the request goes to the user path and not to a repository.
  auto o = h.run({"__complete", "runner", "view", "--account", "1"});
  EXPECT_THAT(o.out, HasSubstr("12\tlaptop (offline)\n"));
  auto sent = forge.Requests("GET", "/api/v1/user/actions/runners");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "50");
}

}  // namespace
}  // namespace vn::app
