/*
 * Runs label create from the command line to the recorded requests, against a fake forge. The
 * fixture signs in and serves a repository, and each test adds the label listing it needs, because
 * that listing decides between creating, refusing and updating. A scripted prompter stands in for
 * the terminal in the interactive test. Request counts matter as much as output here, as a refused
 * label or a dry run must not write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// Answers each question with the next answer after checking it as the
// prompt would.
class labelPrompter : public terminal::Prompter {
 public:
  // answers is consumed from the front; asked and refused record what happened for the test to
  // compare.
  std::vector<std::string> answers, asked, refused;
  Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator& check) override {
    asked.push_back(prompt);
    // A refused answer is noted and the next one tried within the same question, so asked holds
    // one entry per question however many attempts it took.
    while (!answers.empty()) {
      auto a = answers.front();
      answers.erase(answers.begin());
      if (!check) return a;
      if (Error err = check(a)) {
        refused.push_back(err.Message());
        continue;
      }
      return a;
    }
    // Running out of answers is an error, so a question the test did not foresee fails the command
    // and does not hang.
    return Fail(errors::New("no answer"));
  }
  Result<std::string> AskText(const Context&, const std::string&, const std::string& current) override {
    return current;
  }
  Result<bool> ConfirmDefault(const Context&, const std::string&, bool d) override { return d; }
  // Passes no validator, so the next answer is taken as it is.
  Result<std::string> SecretInput(const Context& ctx, const std::string& prompt) override {
    return Ask(ctx, prompt, nullptr);
  }
};

struct LabelCreate : ::testing::Test {
  Harness h;
  // Refers to the forge owned by h, so h has to be declared first.
  vn::testing::FakeForge& forge = h.forge();
  LabelCreate() {
    // run() passes this directory as --cwd, so it must exist before a command starts.
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
    forge.Route("POST", "/api/v1/repos/o/r/labels", Reply::Json(201, R"({"id":9,"name":"bug","color":"d73a4a"})"));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
};

// The hash is removed but the letters keep their case: #D73A4A is sent as D73A4A.
TEST_F(LabelCreate, CreatesWithTheColourWithoutItsHash) {
  forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, "[]"));
  auto o = run({"label", "create", "bug", "--color", "#D73A4A"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/labels");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0].body, HasSubstr(R"("color":"D73A4A")"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("name":"bug")"));
  auto lists = forge.Requests("GET", "/api/v1/repos/o/r/labels");
  ASSERT_FALSE(lists.empty());
  // Labels are listed in pages of 100 before the new one is sent.
  EXPECT_EQ(lists[0].Param("limit"), "100");

  // Without a colour one of the palette is sent.
  o = run({"label", "create", "docs"});
  ASSERT_EQ(o.code, 0) << o.err;
  sent = forge.Requests("POST", "/api/v1/repos/o/r/labels");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(
      sent[1].body,
      ::testing::ContainsRegex(
          R"re("color":"(ee0701|fbca04|84b6eb|cc317c|c2e0c6|0e8a16|1d76db|5319e7|d4c5f9|e99695|bfd4f2|006b75)")re"));

  o = run({"label", "create", "bug", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Still two, from the earlier creations: the dry run sent nothing.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/labels"), 2u);
}

// The existing label is "Bug" and the typed name "bug", so each step depends on names being
// compared without case.
TEST_F(LabelCreate, AnExistingNameIgnoringCaseIsRefusedOrUpdatedWithForce) {
  forge.Route(
      "GET", "/api/v1/repos/o/r/labels",
      Reply::Json(200, R"([{"id":3,"name":"Bug","color":"ee0701","is_archived":true}])").Header("X-Total-Count", "1"));
  forge.Route("PATCH", "/api/v1/repos/o/r/labels/3",
              Reply::Json(200, R"({"id":3,"name":"Bug","color":"00ff00","is_archived":true})"));
  auto o = run({"label", "create", "bug"});
  EXPECT_EQ(o.code, 1);
  // The message names the label as it is stored, not as it was typed.
  EXPECT_THAT(o.err, HasSubstr(R"(label "Bug" already exists in o/r; pass --force to update it)"));
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/labels"), 0u);

  o = run({"label", "create", "bug", "--force", "--color", "00ff00"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/labels/3");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0].body, HasSubstr(R"("color":"00ff00")"));
  // --archived was not given, yet the update carries the label's present archived state so that it
  // is kept.
  EXPECT_THAT(sent[0].body, HasSubstr(R"("is_archived":true)"));
  // The name is left out of the update, so forcing "bug" does not rename "Bug".
  EXPECT_THAT(sent[0].body, ::testing::Not(HasSubstr(R"("name":")")));
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/labels"), 0u);
}

// The three cases are a blank name, a colour whose last character is not hexadecimal, and no name
// without a terminal to ask on.
TEST_F(LabelCreate, BadInputIsRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"label", "create", "  "}, "label name cannot be empty"},
           {{"label", "create", "bug", "--color", "12345g"}, "--color requires six hexadecimal digits, such as d73a4a"},
           {{"label", "create"}, "name"},
       }) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  // Not even the label listing was requested.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u);
}

// The reply to the POST has no is_archived, so the command has to follow it with a PATCH on the
// new ID 4.
TEST_F(LabelCreate, AnArchivedOrganisationLabelIsArchivedInASecondStep) {
  forge.Route("GET", "/api/v1/orgs/acme/labels", Reply::Json(200, "[]"));
  forge.Route("POST", "/api/v1/orgs/acme/labels", Reply::Json(201, R"({"id":4,"name":"old","color":"ee0701"})"));
  forge.Route("PATCH", "/api/v1/orgs/acme/labels/4",
              Reply::Json(200, R"({"id":4,"name":"old","color":"ee0701","is_archived":true})"));
  // Calls the harness directly because run() would add -R, while this label belongs to an
  // organization.
  auto o = h.run(
      {"label", "create", "old", "--org", "acme", "--archived", "--json", "is_archived", "--cwd", h.dir.Join("work")});
  ASSERT_EQ(o.code, 0) << o.err;
  // The printed value can only come from the PATCH reply, so the output reflects the second step.
  EXPECT_EQ(o.out, "{\"is_archived\":true}\n");
  auto sent = forge.Requests("PATCH", "/api/v1/orgs/acme/labels/4");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0].body, HasSubstr(R"("is_archived":true)"));
}

TEST_F(LabelCreate, OnATerminalTheNameColourAndDescriptionAreAsked) {
  forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, "[]"));
  auto p = std::make_shared<labelPrompter>();
  // "red" fails the colour check and "#D73A4A" answers the same question, which leaves the last
  // text for the description.
  p->answers = {"bug", "red", "#D73A4A", "Something is broken"};
  // Input and both outputs are marked as terminals so that the missing name leads to prompts and
  // not to a usage error.
  h.inTTY = h.outTTY = h.errTTY = true;
  h.customize = [p](Dependencies& d) { d.Prompter = p; };
  auto o = run({"label", "create"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Three questions for four answers, since the repeated colour attempt does not count as a new
  // question.
  EXPECT_EQ(p->asked, (std::vector<std::string>{"Label name (required):", "Color (hex, e.g. d73a4a; empty = random):",
                                                "Description (optional):"}));
  EXPECT_EQ(p->refused, std::vector<std::string>{"use six hexadecimal digits"});
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/labels");
  ASSERT_EQ(sent.size(), 1u);
  // A prompted colour loses its hash just as one from the flag does.
  EXPECT_THAT(sent[0].body, HasSubstr(R"("color":"D73A4A")"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("description":"Something is broken")"));
}

}  // namespace
}  // namespace vn::app
