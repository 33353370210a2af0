/*
 * Drives the label edit command through the harness and inspects the PATCH bodies that reach a
 * fake forge. The fixture supplies the label list and a PATCH answer for each label, while a stub
 * prompter stands in for the interactive form. The tests check how an argument picks a label,
 * which fields a body carries or omits, when a rename is refused, and that nothing is sent without
 * a change. The last one covers shell completion, for label delete as well.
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
using ::testing::Not;
using vn::testing::Reply;

// Answers the form without a terminal and records what it was asked, so a test can check both the
// call and the effect of the answer.
class stubLabelForm : public terminal::FormPrompter {
 public:
  using FormPrompter::FormPrompter;
  Result<terminal::LabelFormValues> EditLabel(const Context&, const std::string& heading,
                                              const terminal::LabelFormValues& v,
                                              const terminal::TextValidator& color) override {
    headings.push_back(heading);
    // The last character, g, is not a hexadecimal digit, so the validator passed in must reject
    // this value; its message is kept for the test.
    colorCheck = color("#12345g").Message();
    // Starting from the values received means an unset change models a user who submits the form
    // untouched.
    terminal::LabelFormValues out = v;
    if (change) change(out);
    return out;
  }
  // Optional edit applied to the form's values; a test can set it between two runs, as the form is
  // shared with the harness.
  std::function<void(terminal::LabelFormValues&)> change;
  std::vector<std::string> headings;
  std::string colorCheck;
};

// Label 2 is named "7" beside a label whose ID is 7, and label 1 is archived, which lets a test
// see whether that state survives an edit.
struct LabelEdit : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  LabelEdit() {
    serveRepository(forge, h);
    std::filesystem::create_directories(h.dir.Join("work"));
    forge.Route("GET", "/api/v1/repos/o/r/labels",
                Reply::Json(200, R"([{"id":1,"name":"urgent","color":"ee0701","is_archived":true},)"
                                 R"({"id":2,"name":"7","color":"ee0701"},{"id":7,"name":"Feature","color":"ee0701"}])")
                    .Header("X-Total-Count", "3"));
    // Every PATCH answers with the name "renamed", whatever was sent. Sent values must therefore
    // be checked in the request body, not in the command's output.
    for (const char* id : {"1", "2", "7"}) {
      forge.Route("PATCH", std::string("/api/v1/repos/o/r/labels/") + id,
                  Reply::Json(200, std::string(R"({"id":)") + id + R"(,"name":"renamed","color":"ee0701"})"));
    }
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"label", "edit"});
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
  // Returns the latest body sent for the label, or an empty string if there was none. An empty
  // string passes any check that something is absent, so pair such a check with one for text that
  // must be there.
  std::string patched(const std::string& id) {
    auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/labels/" + id);
    return sent.empty() ? "" : sent.back().body;
  }
};

// A bare 7 edits the label with ID 7, and --by-name turns the same argument to label 2.
TEST_F(LabelEdit, ANumberIsAnIDFirstThenAName) {
  auto o = run({"7", "--description", "x"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/labels/7"), 1u);
  o = run({"7", "--by-name", "--description", "x"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/labels/2"), 1u);
  // The name matches despite its case, and --json id prints just that field of the answer.
  o = run({"URGENT", "--exclusive=false", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":1}\n");
  // What was not mentioned is left out, except the archived state, which is kept.
  EXPECT_THAT(patched("1"), HasSubstr(R"("exclusive":false)"));
  // The fixture's label 1 is archived and the command did not mention it, so the body repeats
  // true.
  EXPECT_THAT(patched("1"), HasSubstr(R"("is_archived":true)"));
  EXPECT_THAT(patched("1"), Not(HasSubstr(R"("color":")")));
  // An explicit false must win over the stored true that was carried along above.
  o = run({"urgent", "--archived=false"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(patched("1"), HasSubstr(R"("is_archived":false)"));
}

// Renaming "urgent" to "feature" collides with label 7, "Feature", and must stop before the PATCH.
// Label 7 itself may take " FEATURE ", because the only match is the label being edited.
TEST_F(LabelEdit, RenamesStayUniqueIgnoringCase) {
  auto o = run({"urgent", "--name", "feature"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(label "Feature" already exists in o/r)"));
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/labels/1"), 0u);
  // A change of case of its own name passes; the new name goes trimmed.
  o = run({"feature", "--name", " FEATURE "});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(patched("7"), HasSubstr(R"("name":"FEATURE")"));
}

// These are usage errors with exit code 2, found before the label list is fetched, which the zero
// GET count confirms.
TEST_F(LabelEdit, WithoutChangesOrATerminalNothingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"urgent"}, "nothing to edit; pass a flag such as --name or --color (see --help)"},
           {{"urgent", "--by-name"}, "nothing to edit"},
           {{"urgent", "--name", " "}, "label name cannot be empty"},
           {{"urgent", "--color", ""}, "--color requires six hexadecimal digits, such as d73a4a"},
           {{" "}, "label name cannot be empty"},
       }) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/labels"), 0u);
}

TEST_F(LabelEdit, TheFormSendsOnlyWhatItChanged) {
  auto form = std::make_shared<stubLabelForm>(terminal::Streams{});
  // All three streams are marked as terminals so that the command may prompt; with no flag of its
  // own given, it then opens the form.
  h.inTTY = h.outTTY = h.errTTY = true;
  h.customize = [form](Dependencies& d) { d.Prompter = form; };
  auto o = run({"urgent"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(No changes to label "urgent" in o/r)"));
  EXPECT_EQ(form->headings, std::vector<std::string>{R"(Editing label "urgent" in o/r)"});
  EXPECT_EQ(form->colorCheck, "use six hexadecimal digits");
  // The untouched form ends in a warning, not a request.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/labels/1"), 0u);

  // A colour differing only in case is no change.
  form->change = [](terminal::LabelFormValues& v) {
    v.Color = "#EE0701";
    v.Description = "now";
  };
  o = run({"urgent"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Edited label "renamed" in o/r)"));
  EXPECT_THAT(patched("1"), HasSubstr(R"("description":"now")"));
  EXPECT_THAT(patched("1"), Not(HasSubstr(R"("color":")")));
  EXPECT_THAT(patched("1"), Not(HasSubstr(R"("name":")")));
}

// The --org and -R flags on the unfinished command line decide whose labels are offered. A
// description follows the name after a tab; "Feature" has none, so its line ends right after the
// name.
TEST_F(LabelEdit, ArgumentsCompleteWithTheOwnersLabels) {
  forge.Route("GET", "/api/v1/orgs/acme/labels", Reply::Json(200, R"([{"id":4,"name":"infra","description":"Ops"}])"));
  auto o = h.run({"__complete", "label", "edit", "--org", "acme", ""});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("infra\tOps\n"));
  EXPECT_EQ(forge.Requests("GET", "/api/v1/orgs/acme/labels")[0].raw_query, "limit=50&page=1");
  o = h.run({"__complete", "label", "delete", "-R", "o/r", ""});
  EXPECT_THAT(o.out, HasSubstr("Feature\n"));
}

}  // namespace
}  // namespace vn::app
