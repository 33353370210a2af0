/*
 * Drives the workflow run command against a fake forge and checks exit codes, output and the exact
 * body of the dispatch request. The fixture serves one workflow, its file and a dispatch reply
 * naming run 77; tests replace single routes to reach other paths. Further tests call the input
 * helpers directly, run shell completion, and answer the questions through a scripted prompter in
 * place of a terminal.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/vn/run.h"
#include "internal/app/frame/execute.h"
#include "internal/app/run/fixture_test.h"
#include "internal/app/workflow/workflow.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::Reply;

// name: Deploy; a required choice input env (dev, prod) and a boolean dry
// that defaults to false.
const char* const deployFile =
    "bmFtZTogRGVwbG95Cm9uOgogIHdvcmtmbG93X2Rpc3BhdGNoOgogICAgaW5wdXRzOgogICAgICBlbnY6CiAgICAgICAgdHlwZTogY2hvaWNlCiAg"
    "ICAgICAgcmVxdWlyZWQ6IHRydWUKICAgICAgICBvcHRpb25zOiBbZGV2LCBwcm9kXQogICAgICBkcnk6CiAgICAgICAgdHlwZTogYm9vbGVhbgog"
    "ICAgICAgIGRlZmF1bHQ6IGZhbHNlCg==";
// Shared by the route and the checks, which look up recorded requests by this exact path.
const std::string dispatches = "/api/v1/repos/o/w/actions/workflows/deploy.yml/dispatches";

// Serves everything the command reads before it dispatches: the workflow list, the directory, the
// file with its inputs, and then the POST. A test that routes one of these again changes just that
// step.
struct WorkflowRun : Actions {
  WorkflowRun() {
    forge.Route("GET", "/api/v1/repos/o/w/actions/workflows",
                Reply::Json(200, R"({"workflows":[{"id":"deploy.yml","name":"Deploy",
                  "path":".vorna/workflows/deploy.yml","state":"active"}],"total_count":1})"));
    forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows",
                Reply::Json(200, R"([{"name":"deploy.yml","path":".vorna/workflows/deploy.yml","type":"file"}])"));
    forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/deploy.yml",
                Reply::Json(200, std::string(R"({"type":"file","content":")") + deployFile + "\"}"));
    forge.Route("POST", dispatches,
                Reply::Json(200, R"({"workflow_run_id":77,"html_url":"http://h/o/w/actions/runs/77"})"));
  }
};

TEST_F(WorkflowRun, DispatchesWithCheckedInputs) {
  auto o = run({"workflow", "run", "deploy.yml", "--ref", "main", "-f", "env=prod", "--json", "id,url"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":77,\"url\":\"http://h/o/w/actions/runs/77\"}\n");
  auto sent = forge.Requests("POST", dispatches);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("return_run_details"), "true");
  // The optional dry is left out of the request, not sent with its default, because it was neither
  // given nor asked for.
  EXPECT_EQ(sent[0].body, R"({"ref":"main","inputs":{"env":"prod"}})");

  // The workflow is also found without its file extension, and T is sent as "true". The inputs
  // appear in name order since they are kept in a std::map, whatever the order of the flags.
  auto plain = run({"workflow", "run", "deploy", "--ref", "main", "-f", "env=dev", "-f", "dry=T"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out, "http://h/o/w/actions/runs/77\n");
  EXPECT_EQ(forge.Requests("POST", dispatches).back().body, R"({"ref":"main","inputs":{"dry":"true","env":"dev"}})");

  // Without clearing, the two dispatches above would still be counted in the check that a dry run
  // sends none.
  forge.ClearRequests();
  auto dry = run({"workflow", "run", "deploy.yml", "--ref", "main", "-f", "env=prod", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  // Both streams are joined, so the check does not depend on which of them carries the message.
  EXPECT_THAT(dry.out + dry.err, HasSubstr("would send POST " + forge.URL() + dispatches));
  EXPECT_EQ(forge.Count("POST", dispatches), 0u);
}

TEST_F(WorkflowRun, RefusalsBeforeTheDispatch) {
  for (const auto& [args, code, err] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"-f", "env=Prod"}, 2, "invalid value \"Prod\" for input env: use dev, prod"},
           {{"-f", "env=dev", "-f", "dry=yes"}, 2, "invalid value \"yes\" for input dry: use true or false"},
           {{"-f", "dry=true"}, 2, "Deploy (deploy.yml) requires input env; pass -f env=<value>"},
           {{"-f", "region=eu"}, 2, "unknown input \"region\" for Deploy (deploy.yml); inputs: env, dry"},
           {{"-f", "a=1", "-f", "a=2"}, 2, "input a is given more than once"},
           {{"-f", "=1"}, 2, "invalid input \"=1\": use key=value"},
           {{"-f", "env"}, 2, "invalid input \"env\": use key=value"},
           {{"--interval", "500ms"}, 2, "--interval must be at least 1s"},
           {{"--interval", "5s"}, 2, "--interval requires --follow"},
           {{"--follow", "--timeout", "0s"}, 2, "--timeout must be positive"},
           {{"--follow", "--json", "id"}, 2, "--follow cannot be combined with --json, --jq or --csv"},
       }) {
    // Cleared for each case, so a dispatch is blamed on the case that sent it.
    forge.ClearRequests();
    std::vector<std::string> line = {"workflow", "run", "deploy.yml", "--ref", "main"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    // The expected message is printed with a failure, since it is what tells the cases apart.
    EXPECT_EQ(o.code, code) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    EXPECT_EQ(forge.Count("POST", dispatches), 0u) << err;
  }

  // Replaces the workflow with one that has only a push trigger.
  forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/deploy.yml",
              Reply::Json(200, R"({"type":"file","content":"b246IHB1c2gK"})"));  // on: push
  auto push = run({"workflow", "run", "deploy.yml", "--ref", "main"});
  // The command line is valid here and the workflow is at fault, so the code is 1 and not the 2 of
  // the cases above.
  EXPECT_EQ(push.code, 1);
  EXPECT_THAT(push.err,
              HasSubstr("Deploy (deploy.yml) cannot be dispatched: it has no workflow_dispatch trigger on main"));
}

// Of a workflow with many inputs the refusal names the first few.
TEST_F(WorkflowRun, UnknownInputAmongMany) {
  std::string yaml = "name: Many\non:\n  workflow_dispatch:\n    inputs:\n";
  // Names run from in0 to in1999, so the message below lists ten and counts 2000 - 10 = 1990 more.
  for (int i = 0; i < 2000; ++i) yaml += fmt::format("      in{}:\n        type: string\n", i);
  forge.Route("GET", "/api/v1/repos/o/w/contents/.vorna/workflows/deploy.yml",
              Reply::Json(200, R"({"type":"file","content":")" + platform::sshsign::Base64(yaml, true) + "\"}"));
  auto o = run({"workflow", "run", "deploy.yml", "--ref", "main", "-f", "region=eu"});
  EXPECT_EQ(o.code, 2);
  // Compares the whole of standard error, so an extra line or an eleventh name would fail the
  // test.
  EXPECT_EQ(o.err,
            "Error: unknown input \"region\" for Deploy (deploy.yml); inputs: in0, in1, in2, in3, in4, in5, in6, "
            "in7, in8, in9 and 1990 more\n");
  EXPECT_EQ(forge.Count("POST", dispatches), 0u);
}

TEST_F(WorkflowRun, TagRefsAndTheDefaultBranch) {
  // The first POST is answered with 404 and the second with success, which makes the command show
  // how it retries a short ref.
  forge.RouteSequence(
      "POST", dispatches,
      {Reply::Json(404, R"({"message":"ref v1.0 not found"})"), Reply::Json(200, R"({"workflow_run_id":78})")});
  auto o = run({"workflow", "run", "deploy.yml", "--ref", "v1.0", "-f", "env=dev", "--json", "id,url"});
  EXPECT_EQ(o.code, 0) << o.err;
  // This reply has no html_url, and the missing link is written as null, not left out.
  EXPECT_EQ(o.out, "{\"id\":78,\"url\":null}\n");
  auto sent = forge.Requests("POST", dispatches);
  ASSERT_EQ(sent.size(), 2u);
  // The retry spells the name out as a tag, so v1.0 becomes refs/tags/v1.0 while the inputs stay
  // the same.
  EXPECT_EQ(sent[1].body, R"({"ref":"refs/tags/v1.0","inputs":{"env":"dev"}})");

  forge.Route("POST", dispatches, Reply::Json(404, R"({"message":"ref not found"})"));
  forge.ClearRequests();
  auto full = run({"workflow", "run", "deploy.yml", "--ref", "refs/heads/x", "-f", "env=dev"});
  EXPECT_EQ(full.code, 1);
  EXPECT_THAT(full.err, HasSubstr("ref \"refs/heads/x\" not found in o/w"));
  // A ref already given in full has no other reading, so it is tried once and then reported as not
  // found.
  EXPECT_EQ(forge.Count("POST", dispatches), 1u);

  // Without --ref and outside a clone: the default branch.
  forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w","default_branch":"trunk"})"));
  // Routes a success again, because the 404 set above would otherwise answer this dispatch too.
  forge.Route("POST", dispatches, Reply::Json(200, R"({"workflow_run_id":79})"));
  EXPECT_EQ(run({"workflow", "run", "deploy.yml", "-f", "env=dev"}).code, 0);
  EXPECT_THAT(forge.Requests("POST", dispatches).back().body, HasSubstr(R"("ref":"trunk")"));
}

TEST_F(WorkflowRun, FollowsTheRun) {
  const std::string runPath = "/api/v1/repos/o/w/actions/runs/77";
  // The job is complete from the start, so following has its log and outcome at once.
  forge.Route("GET", runPath + "/jobs", Reply::Json(200, R"({"total_count":1,"jobs":[{"id":9,"run_id":77,
    "name":"deploy","status":"completed","conclusion":"failure","run_attempt":1,
    "started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:00:30Z"}]})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/9/logs", Reply::Text(200, "2024-05-01T10:00:01Z denied\n"));
  // The run's own conclusion is what turns into exit code 5 below; a failed job alone is not what
  // the command reports.
  forge.Route("GET", runPath, Reply::Json(200, R"({"id":77,"path":"deploy.yml@refs/heads/main",
    "status":"completed","conclusion":"failure"})"));
  // One second is the shortest interval the command accepts.
  auto o = run({"workflow", "run", "deploy.yml", "--ref", "main", "-f", "env=prod", "--follow", "--interval", "1s"});
  EXPECT_EQ(o.code, 5) << o.err;
  // The link comes before the log, and the log line has lost its timestamp.
  EXPECT_EQ(o.out, "http://h/o/w/actions/runs/77\ndenied\n");
  EXPECT_THAT(o.err, HasSubstr("run 77 (Deploy) completed with failure"));
}

TEST(WorkflowInputs, Values) {
  // Builds an input with no default and no options, so each check depends on type and requirement
  // alone.
  auto input = [](std::string name, std::string type, bool required) {
    services::WorkflowInput in;
    in.Name = std::move(name);
    in.Type = std::move(type);
    in.Required = required;
    return in;
  };
  const auto number = input("n", "number", false);
  for (const char* ok : {"1", "-2.5e3", "0x1p-2", "Inf", "nan", "+7"}) EXPECT_TRUE(inputValue(ok, number)) << ok;
  // An empty value is no number even though the input is optional, 1e400 is beyond the range of a
  // double, and the underscore is refused as a digit separator.
  for (const char* bad : {"", "1e400", "one", "1_000"}) EXPECT_FALSE(inputValue(bad, number)) << bad;
  const auto flag = input("b", "boolean", false);
  EXPECT_EQ(*inputValue("F", flag), "false");
  // With no type set, any text is accepted, and the only rule left is that a required value must
  // not be empty.
  const auto text = input("t", "", true);
  EXPECT_EQ(inputValue("", text).error().Message(), "input t requires a value");
  auto parsed = inputValues({"expr=a=b", "empty="});
  ASSERT_TRUE(parsed);
  // Only the first equals sign separates, so later ones belong to the value.
  EXPECT_EQ(parsed->at("expr"), "a=b");
  EXPECT_EQ(parsed->at("empty"), "");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(WorkflowRun, FieldsComplete) {
  // __complete has to be the first argument, so the whole line, repository included, is written
  // out for h.run.
  auto names = h.run({"__complete", "-R", "o/w", "workflow", "run", "deploy.yml", "-f", ""});
  EXPECT_THAT(names.out, HasSubstr("env=\n"));
  EXPECT_THAT(names.out, HasSubstr("dry=\n"));
  // Once the equals sign is typed, values are offered in the order the file declares them.
  auto values = h.run({"__complete", "-R", "o/w", "workflow", "run", "deploy.yml", "-f", "env="});
  EXPECT_THAT(values.out, HasSubstr("env=dev\nenv=prod\n"));
  auto flags = h.run({"__complete", "-R", "o/w", "workflow", "run", "deploy.yml", "-f", "dry=t"});
  EXPECT_THAT(flags.out, HasSubstr("dry=true\n"));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// Answers the dispatch's questions: a choice list, a yes/no question.
struct inputPrompter : terminal::Prompter, terminal::Chooser {
  // Records the questions in the order they arrive, each with the kind of prompt used, so the test
  // can compare the whole dialogue.
  std::vector<std::string> asked;
  // Returns an empty answer without calling the validator; a text question would show up in asked
  // and fail the comparison.
  Result<std::string> Ask(const Context&, const std::string& q, const terminal::Validator&) override {
    asked.push_back("ask " + q);
    return std::string();
  }
  Result<std::string> AskText(const Context&, const std::string& q, const std::string&) override {
    // No input should lead to this prompt, so reaching it fails the run.
    return Fail(errors::New("unexpected " + q));
  }
  Result<bool> ConfirmDefault(const Context&, const std::string& q, bool yes) override {
    asked.push_back("confirm " + q + (yes ? " [Y]" : " [N]"));
    // Says yes whatever was preselected. As dry defaults to false, a "true" in the request proves
    // that the answer was used.
    return true;
  }
  Result<std::string> SecretInput(const Context&, const std::string& q) override {
    return Fail(errors::New("unexpected " + q));
  }
  Result<std::string> Choose(const Context&, const std::string& title, const std::vector<terminal::Choice>& choices,
                             const std::string&) override {
    asked.push_back("choose " + title + " of " + std::to_string(choices.size()));
    // Takes the last option, prod, so the result differs from simply picking the first.
    return choices.back().Value;
  }
};

TEST_F(WorkflowRun, AsksForEveryInputOnATerminal) {
  auto prompter = std::make_shared<inputPrompter>();
  // Standard input and error are marked as terminals before the dependencies are taken from the
  // harness, so the command finds it can ask.
  h.inTTY = h.errTTY = true;
  auto d = h.deps();
  // The test keeps its own shared pointer, so the recorded questions can be read after the run.
  d.Prompter = prompter;
  // No -f is given, so even the optional dry is asked about.
  const int code = vn::run(Context::Background(), {"workflow", "run", "deploy.yml", "--ref", "main", "-R", "o/w"},
                           Execute, d);
  EXPECT_EQ(code, 0);
  // Questions follow the order in the workflow file, and [N] shows that the default false was
  // preselected.
  EXPECT_EQ(prompter->asked, (std::vector<std::string>{"choose env of 2", "confirm dry [N]"}));
  EXPECT_EQ(forge.Requests("POST", dispatches).back().body, R"({"ref":"main","inputs":{"dry":"true","env":"prod"}})");
}

}  // namespace
}  // namespace vn::app
