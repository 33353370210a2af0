/*
 * Runs the prompt forms in line mode against scripted answers and checks both the returned values
 * and the text written to the error stream; DefaultPullTitle is checked directly. Lines joins a
 * script, a buffer and a prompter, and holds TERM at dumb while it lives, which is what selects
 * line mode. A script has to match the questions in number and order: an empty line keeps the
 * current value, and running out of lines ends the form with ErrCanceled. A change to the order of
 * a form's fields therefore means changing the scripts here too.
 */
#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/platform/forms/pty_test_util.h"
#include "internal/terminal/color.h"
#include "internal/terminal/io.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::terminal {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Line mode over scripted answers.
struct Lines {
  // The prompter is built with empty streams and gets the wired ones at the end, so s has to be
  // complete before it is copied into p. Both TTY flags are set by hand, since neither a string
  // nor a buffer is a terminal.
  explicit Lines(std::string input) : err(std::make_shared<Buffer>()) {
    setenv("TERM", "dumb", 1);
    s.In = std::make_shared<StringReader>(std::move(input));
    s.ErrOut = err;
    s.InTTY = s.ErrTTY = true;
    p.Streams = s;
  }
  // TERM belongs to the whole process, so dumb mode has to end with this object. The value set
  // here is fixed and is not the one TERM had before.
  ~Lines() { setenv("TERM", "xterm", 1); }
  Streams s;
  std::shared_ptr<Buffer> err;
  FormPrompter p{Streams{}};
};

Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

TEST(IssueForm, GivenTemplateComesBackUnchanged) {
  // The inner tab and the CRLF line ends are the bytes that an input field or a display cleaner
  // would be likely to change. They have to survive when the answers are empty.
  IssueTemplateChoice t{"Bug", "", "Crash\ton start", "Steps:\r\n\t1. run\r\n", "refs/heads/main", {"bug"}};
  IssueFormChoices c;
  c.Templates = {t};
  // Points into c.Templates, so it has to be taken after the vector is filled. Setting it also
  // skips the template question, which the last check of this case confirms.
  c.Template = &c.Templates[0];
  // Keep the title, keep the body, submit.
  Lines l("\n\n1\n");
  auto [v, err] = l.p.CreateIssue(Context::Background(), c);
  ASSERT_FALSE(err) << err.Message() << l.err->String();
  EXPECT_EQ(v.Title, "Crash\ton start");
  EXPECT_EQ(v.Body, "Steps:\r\n\t1. run\r\n");
  EXPECT_EQ(v.TemplateLabels, std::vector<std::string>{"bug"});
  EXPECT_EQ(v.TemplateRef, "refs/heads/main");
  EXPECT_THAT(l.err->String(), Not(HasSubstr("Issue template:")));
}

TEST(IssueForm, TemplateChoiceAndMetadataTwice) {
  IssueFormChoices c;
  // The second template has neither a name nor a description, so its label is built from its
  // index: i = 1 gives "template 2". It is shown as row 3 because [none] takes row 1.
  c.Templates = {{"Bug", "Something broke", "Bug: ", "", "r", {"bug"}}, {"", "", "", "", "", {}}};
  c.Assignees = {"alice", "bob"};
  c.Milestones = {{"v1", 11}, {"v2", 12}};
  c.Labels = {{"bug", 21}, {"docs", 22}};
  // In the multi-selects a number toggles a row and 0 finishes the list, so "2\n0\n" leaves just
  // bob chosen. In the second round a lone 0 finishes without toggling, which keeps the earlier
  // picks.
  Lines l(
      "1\n"            // [none]
      "New title\n\n"  // title, body left empty
      "2\n"            // add metadata
      "2\n0\n"         // assignees: bob
      "3\n"            // milestone v2
      "1\n0\n"         // labels: bug
      "2026-01-31\n"   // due date
      "2\n"            // add metadata again: every answer kept
      "0\n\n0\n\n"     //
      "1\n");          // submit
  auto [v, err] = l.p.CreateIssue(Context::Background(), c);
  ASSERT_FALSE(err) << err.Message() << l.err->String();
  auto out = l.err->String();
  EXPECT_THAT(out, HasSubstr("1. [none]\n2. Bug \u2014 Something broke\n3. template 2\n"));
  EXPECT_EQ(v.Title, "New title");
  EXPECT_EQ(v.Body, "");
  EXPECT_EQ(v.Assignees, std::vector<std::string>{"bob"});
  // The milestone's ID, not its row: row 3 is v2, whose option value "12" is parsed back to a
  // number.
  EXPECT_EQ(v.Milestone, 12);
  EXPECT_EQ(v.Labels, std::vector<std::int64_t>{21});
  ASSERT_TRUE(v.Deadline);
  EXPECT_EQ(*v.Deadline, day(2026, 1, 31));
  // Choosing [none] gives "-1", which selects no template, so neither labels nor a ref are copied.
  EXPECT_TRUE(v.TemplateLabels.empty());
  EXPECT_EQ(v.TemplateRef, "");
}

TEST(IssueForm, DraftTravelsWithCancel) {
  IssueFormChoices c;
  // Starts with a value the form would not pass, so that being handed an empty body can be told
  // apart from the callback not running.
  std::string handed = "unset";
  c.EditBody = [&](const Context&, const std::string& current) {
    handed = current;
    return DraftResult{Draft{"/tmp/vn-draft-1.md", "edited"}, vn::Error()};
  };
  // With EditBody set there is no body field in the form, so the script holds just the title and
  // menu row 3, Cancel.
  Lines l("Title\n3\n");
  auto [v, err] = l.p.CreateIssue(Context::Background(), c);
  EXPECT_EQ(err, ErrCanceled);
  EXPECT_EQ(handed, "");
  // The body and its draft are stored before the menu is shown, so they come back together with
  // ErrCanceled.
  EXPECT_EQ(v.Draft.Path, "/tmp/vn-draft-1.md");
  EXPECT_EQ(v.Body, "edited");
  EXPECT_THAT(l.err->String(), Not(HasSubstr("Body (markdown):")));
}

TEST(IssueEditForm, DueDateMilestoneAndBase) {
  IssueEditFormChoices c;
  c.Heading = "Editing #3";
  c.Title = "Old\ttitle";
  c.Body = "body";
  c.Base = "main";
  // This milestone is missing from the offered list. EditIssue appends it, which gives the rows
  // [none], v1, gone and lets an empty answer keep ID 9.
  c.Milestone = IssueMilestoneChoice{"gone", 9};
  c.Milestones = {{"v1", 1}};
  // Five hours past midnight, so the form has to round down to the day to show 2026-03-01.
  c.Deadline = std::chrono::sys_days{day(2026, 3, 1)} + std::chrono::hours(5);
  {
    // Title kept, a blank base refused then kept, body kept, milestone kept,
    // due date kept.
    Lines l("\n  \n\n\n\n\n");
    auto [v, err] = l.p.EditIssue(Context::Background(), c);
    ASSERT_FALSE(err) << err.Message() << l.err->String();
    auto out = l.err->String();
    // rfind with position 0 can match only at the start, so this checks that the heading comes
    // before any question.
    EXPECT_EQ(out.rfind("Editing #3\n", 0), 0u) << out;
    EXPECT_THAT(out, HasSubstr("input cannot be empty"));
    EXPECT_THAT(out, HasSubstr("3. gone"));
    EXPECT_EQ(v.Title, "Old\ttitle");
    EXPECT_EQ(v.Base, "main");
    EXPECT_EQ(v.Milestone, 9);
    EXPECT_FALSE(v.ClearMilestone);
    // An unchanged due date sets neither Deadline nor ClearDeadline, which tells the caller to
    // leave the stored time alone.
    EXPECT_FALSE(v.Deadline);
    EXPECT_FALSE(v.ClearDeadline);
  }
  {
    // [none] for the milestone, the due date cleared.
    Lines l("\n\n\n1\n-\n");
    auto [v, err] = l.p.EditIssue(Context::Background(), c);
    ASSERT_FALSE(err) << err.Message() << l.err->String();
    // Row 1 carries the value "0", and because the issue had a milestone the zero is reported as a
    // removal.
    EXPECT_TRUE(v.ClearMilestone);
    EXPECT_TRUE(v.ClearDeadline);
    EXPECT_FALSE(v.Deadline);
  }
  {
    // An issue has no base field; a new due date is returned.
    c.Base.clear();
    Lines l("\n\n\n2026-04-02\n");
    auto [v, err] = l.p.EditIssue(Context::Background(), c);
    ASSERT_FALSE(err) << err.Message() << l.err->String();
    EXPECT_THAT(l.err->String(), Not(HasSubstr("Base branch")));
    EXPECT_EQ(v.Base, "");
    // Without a base the script is one answer shorter: title, body, milestone, due date.
    ASSERT_TRUE(v.Deadline);
    EXPECT_EQ(*v.Deadline, day(2026, 4, 2));
  }
}

TEST(ItemForms, LabelMilestoneRelease) {
  {
    std::string checked;
    Lines l("\n\n-\n");
    auto v = l.p.EditLabel(Context::Background(), "Label", {"bug\t", "d73a4a", "old"}, [&](const std::string& c) {
      checked = c;
      return vn::Error();
    });
    ASSERT_TRUE(v) << v.error().Message();
    // An empty answer keeps the current colour, and the checker must be given that colour instead
    // of the empty line.
    EXPECT_EQ(checked, "d73a4a");
    // The trailing tab shows that an unchanged name is returned as given and not as a trimmed
    // copy.
    EXPECT_EQ(v->Name, "bug\t");
    EXPECT_EQ(v->Color, "d73a4a");
    EXPECT_EQ(v->Description, "");
  }
  {
    Lines l("Title\n\n\n");
    MilestoneFormValues given{"", "", std::nullopt, ""};
    auto v = l.p.EditMilestone(Context::Background(), "", given);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->Title, "Title");
    EXPECT_FALSE(v->Deadline);
  }
  {
    // In order: tag kept, title cleared, notes kept, target cleared, draft yes, prerelease left at
    // its default of no.
    Lines l("\n-\n\n-\ny\n\n");
    ReleaseFormValues given{"v1.0", "First", "notes\r\n\tline\r\n", "main", false, false, "vi"};
    auto v = l.p.EditRelease(Context::Background(), "Release", given);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->Tag, "v1.0");
    EXPECT_EQ(v->Title, "");
    EXPECT_EQ(v->Notes, "notes\r\n\tline\r\n");
    EXPECT_EQ(v->Target, "");
    EXPECT_TRUE(v->Draft);
    EXPECT_FALSE(v->Prerelease);
    EXPECT_EQ(v->Editor, "vi");
    // No editor in line mode: the plain title.
    EXPECT_THAT(l.err->String(), HasSubstr("Release notes (markdown):\n"));
  }
}

TEST(ItemForms, LineModeOnAPty) {
  // The same line answers typed on a real terminal: unchanged texts come back
  // byte for byte.
  testpty::Pty pty;
  setenv("TERM", "dumb", 1);
  Streams s;
  s.In = std::make_shared<FdReader>(pty.slave);
  s.ErrOut = std::make_shared<FdWriter>(pty.slave);
  s.InTTY = s.ErrTTY = true;
  FormPrompter p(s);
  pty.Send("\n\nnew words\n");
  auto v = p.EditLabel(Context::Background(), "Edit label", {"bug\tfix", "d73a4a", "old"},
                       [](const std::string&) { return vn::Error(); });
  // Reset before the first assertion, because a failing ASSERT_TRUE returns at once and would
  // leave TERM at dumb for the tests that follow.
  setenv("TERM", "xterm", 1);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->Name, "bug\tfix");
  EXPECT_EQ(v->Color, "d73a4a");
  EXPECT_EQ(v->Description, "new words");
  EXPECT_TRUE(pty.WaitFor("Description (optional) [old; \"-\" clears]:"));
}

TEST(RepoForm, Pages) {
  {
    std::string seen;
    RepoFormChoices c;
    c.Owners = {"me"};
    c.ValidateName = [&](const std::string& n) {
      seen = n;
      return vn::Error();
    };
    // The five lines answer name, description, visibility, the README question and the clone
    // question. A single owner is taken without asking.
    Lines l("  proj  \n\n\n\n\n");
    auto v = l.p.CreateRepo(Context::Background(), c);
    ASSERT_TRUE(v) << v.error().Message() << l.err->String();
    EXPECT_EQ(v->Owner, "me");
    EXPECT_EQ(v->Name, "proj");
    // The name checker sees the trimmed answer, the same text that ends up in Name.
    EXPECT_EQ(seen, "proj");
    EXPECT_FALSE(v->AutoInit);
    EXPECT_EQ(v->License, "");
    EXPECT_THAT(l.err->String(), Not(HasSubstr("Owner:")));
    EXPECT_THAT(l.err->String(), Not(HasSubstr("License:")));
  }
  {
    RepoFormChoices c;
    c.Owners = {"me", "org\x1b"};
    c.Licenses = {"mit"};
    bool described = false;
    c.ValidateDescription = [&](const std::string&) {
      described = true;
      return vn::Error();
    };
    // In order: second owner, name, description skipped with "-", private, initialise, license row
    // 1 ([none]), clone left at its default.
    Lines l("2\nproj\n-\n2\ny\n1\n\n");
    auto v = l.p.CreateRepo(Context::Background(), c);
    ASSERT_TRUE(v) << v.error().Message() << l.err->String();
    // The returned owner keeps its raw escape byte while the screen text must not contain it, so
    // an option's label and value have to stay separate.
    EXPECT_EQ(v->Owner, "org\x1b");
    EXPECT_FALSE(described);
    EXPECT_TRUE(v->Private);
    EXPECT_TRUE(v->AutoInit);
    EXPECT_EQ(v->License, "");
    EXPECT_THAT(l.err->String(), Not(HasSubstr("org\x1b")));
  }
}

TEST(PullForms, DefaultTitle) {
  // The owner prefix is dropped and both - and _ become spaces, but a slash does not start a new
  // capitalised word.
  EXPECT_EQ(DefaultPullTitle("someone:fix/login-page_error"), "Fix/login Page Error");
  EXPECT_EQ(DefaultPullTitle("ÉTÉ-chaud"), "Été Chaud");
  EXPECT_EQ(DefaultPullTitle("--"), "");
}

TEST(PullForms, SameBranchAsksBranchesFirst) {
  PullFormChoices c;
  c.Repo = "o/r";
  c.BaseOwner = "o";
  c.Base = "main";
  c.HeadBranch = "main";
  c.Body = "proposed";
  c.CanPush = true;
  std::string seeded;
  c.SeedBody = [&](const Context&, const std::string& base, const std::string& head) -> vn::Result<std::string> {
    seeded = base + ".." + head;
    return std::string("seeded");
  };
  // Branches: keep base, owner "x", head "feature-one", topic kept, edits no;
  // then the title derived from the branch, body kept, submit as draft.
  Lines l("\nx\nfeature-one\n\n\n\n\n2\n");
  auto [v, err] = l.p.CreatePull(Context::Background(), c);
  ASSERT_FALSE(err) << err.Message() << l.err->String();
  // The seeding callback gets the bare branch names, while Head below carries the owner prefix.
  // Its text also replaces the body "proposed" set above.
  EXPECT_EQ(seeded, "main..feature-one");
  EXPECT_EQ(v.Title, "Feature One");
  EXPECT_EQ(v.Body, "seeded");
  EXPECT_EQ(v.Head, "x:feature-one");
  EXPECT_TRUE(v.AsDraft);
  EXPECT_THAT(l.err->String(), HasSubstr("Creating pull request for x:feature-one into main in o/r\n"));
}

TEST(PullForms, ReviewMergeAndSelect) {
  {
    ReviewFormChoices c;
    c.Author = true;
    Lines l("\n.\n");
    auto [v, err] = l.p.CreateReview(Context::Background(), c);
    ASSERT_TRUE(err);
    // For the author, Comment moves up to row 1, the row that means Approve in the next block.
    EXPECT_THAT(l.err->String(), HasSubstr("1. Comment\n"));
    EXPECT_THAT(l.err->String(), Not(HasSubstr("Approve")));
  }
  {
    ReviewFormChoices c;
    Lines l("1\n\n");
    auto [v, err] = l.p.CreateReview(Context::Background(), c);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Event, "APPROVED");
    EXPECT_EQ(v.Body, "");
  }
  {
    // Any question would meet the end of the input and fail with ErrCanceled, so success on an
    // empty script shows that nothing was asked.
    Lines l("");
    auto v = l.p.MergeOptions(Context::Background(), {"Merging #1", {}, "merge", true, ""});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Method, "merge");
    EXPECT_EQ(l.err->String(), "Merging #1\n");
  }
  {
    Lines l("2\n");
    auto n = l.p.SelectPull(Context::Background(), {{4, "a", "x"}, {7, "b", "y"}});
    ASSERT_TRUE(n);
    // The result is the pull request's number, not the row that was typed.
    EXPECT_EQ(*n, 7);
    EXPECT_THAT(l.err->String(), HasSubstr("2. #7 b (y)"));
    Lines none("");
    EXPECT_EQ(none.p.SelectPull(Context::Background(), {}).error().Message(),
              "no open pull requests match the current branch");
  }
}

}  // namespace
}  // namespace vn::terminal
