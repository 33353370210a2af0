/*
 * Checks how typed references become numbers and a target, and how a branch leads to a pull
 * request. The plain tests call the parsing and matching functions directly, with no application.
 * The fixture tests build an application over settings or a temporary clone, then read the outcome
 * from the returned number, the error and the target passed in. An in-memory list takes the place
 * of the pull request service, so each test decides which pull requests exist.
 */
#include "internal/app/frame/references.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/target_fixture_test.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

TEST(ParseRef, Forms) {
  struct Case {
    std::string text;
    refKind kind;
    std::int64_t number;
    std::string repo;
    std::int64_t job;
  };
  // Blanks around the text are dropped. A URL's repository keeps scheme, host and path prefix,
  // while query, fragment and trailing parts such as /files are ignored. The kind is not strict
  // for URLs: an /issues/3 address parsed as a pull request still gives 3. A job that is no number
  // leaves Job at 0 instead of failing.
  std::vector<Case> ok = {
      {" 12 ", refKind::issueRef, 12, "", 0},
      {"#12", refKind::pullRef, 12, "", 0},
      {"o/r#7", refKind::issueRef, 7, "o/r", 0},
      {"host.example/o/r#7", refKind::pullRef, 7, "host.example/o/r", 0},
      {"#5", refKind::runRef, 5, "", 0},
      {"https://h.example/prefix/o/r/pulls/7/files", refKind::pullRef, 7, "https://h.example/prefix/o/r", 0},
      {"https://h.example/o/r/issues/3?x=1#c", refKind::pullRef, 3, "https://h.example/o/r", 0},
      {"http://h.example/o/r/actions/runs/42/jobs/3", refKind::runRef, 42, "http://h.example/o/r", 3},
      {"http://h.example/o/r/actions/runs/42/jobs/x", refKind::runRef, 42, "http://h.example/o/r", 0},
  };
  for (const auto& c : ok) {
    auto r = parseRef(c.text, c.kind);
    ASSERT_TRUE(r) << c.text << ": " << r.error().Message();
    EXPECT_EQ(r->Number, c.number) << c.text;
    EXPECT_EQ(r->Repo, c.repo) << c.text;
    EXPECT_EQ(r->Job, c.job) << c.text;
  }
  // Even "abc#5" counts as no reference, because the part before # is not OWNER/REPO.
  for (std::string notRef : {"x", "feature/login", "abc#5"}) {
    auto r = parseRef(notRef, refKind::pullRef);
    ASSERT_FALSE(r) << notRef;
    EXPECT_TRUE(errors::Is(r.error(), errNotReference)) << notRef;
  }
  // These texts look enough like references to fail as usage errors with exit code 2. Numbers
  // start at 1, and a URL must be http or https, carry no user name and end in a number.
  std::vector<std::pair<std::string, std::string>> bad = {
      {"0", "invalid issue \"0\": use a number, #number, OWNER/REPO#number or URL"},
      {"-3", "invalid issue \"-3\": use a number, #number, OWNER/REPO#number or URL"},
      {"#x", "invalid issue \"#x\": use a number, #number, OWNER/REPO#number or URL"},
      {"https://u@h.example/o/r/issues/3",
       "\"https://u@h.example/o/r/issues/3\" is not an issue URL; use a number, #number, OWNER/REPO#number or URL"},
      {"ssh://h.example/o/r/issues/3",
       "\"ssh://h.example/o/r/issues/3\" is not an issue URL; use a number, #number, OWNER/REPO#number or URL"},
      {"https://h.example/o/r/issues",
       "\"https://h.example/o/r/issues\" is not an issue URL; use a number, #number, OWNER/REPO#number or URL"},
  };
  for (const auto& [text, message] : bad) {
    auto r = parseRef(text, refKind::issueRef);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), message);
    EXPECT_EQ(clierr::ExitCode(r.error()), 2);
  }
  // A run accepts "#5" but not the qualified form, so the same text that is valid for an issue
  // fails here.
  auto run = parseRef("o/r#5", refKind::runRef);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Message(), "invalid run \"o/r#5\": use a run ID or URL");
}

class References : public TargetFixture {
 protected:
  cli::Command cmd;
  void SetUp() override {
    TargetFixture::SetUp();
    hosts({"alice"}, "alice");
    token("alice", "t");
  }
};

TEST_F(References, SeveralReferencesShareOneRepository) {
  auto a = app();
  target t;
  // The same repository is written once as OWNER/REPO and once as a URL; the two must compare as
  // equal.
  auto [numbers, err] = resolveRefs(*a, cmd.Context(), {"o/r#3", instance() + "/o/r/issues/4"}, refKind::issueRef, t);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(t.Repo, "o/r");
  // The URL names its instance, so it is the repository's source.
  EXPECT_EQ(t.RepoSource, instance() + "/o/r/issues/4");
  EXPECT_TRUE(t.client);

  // The second case shows that duplicates are found by number, not by text: "o/r#5" and "#5"
  // differ as strings but both give 5, and the message quotes the later one.
  std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"o/r#3", "x/y#4"}, "o/r#3 and x/y#4 are in different repositories; run one command per repository"},
      {{"o/r#5", "#5"}, "#5 is selected more than once; supply unique numbers"},
      {{"feature"}, "invalid issue \"feature\": use a number, #number, OWNER/REPO#number or URL"},
  };
  for (const auto& [texts, message] : bad) {
    auto [n, e] = resolveRefs(*a, cmd.Context(), texts, refKind::issueRef, t);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(clierr::ExitCode(e), 2);
    // The same t was filled by the successful call above, so this shows that a failing call leaves
    // no earlier target behind.
    EXPECT_TRUE(t.Host.empty());
  }
}

TEST_F(References, BareReferenceMustMeanTheQualifiedRepository) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  // The origin remote makes me/here the clone's repository, so the bare #3 below means me/here#3
  // and clashes with other/repo#4.
  repo.AddRemote("origin", instance() + "/me/here.git");
  auto a = app();
  a->opts.cwd = repo.dir();
  target t;
  auto [n, err] = resolveRefs(*a, cmd.Context(), {"#3", "other/repo#4"}, refKind::issueRef, t);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "#3 cannot be combined with other/repo#4; qualify it as other/repo#3, or run a separate command for "
            "me/here#3");
  // With --repo the bare one is not checked.
  a->opts.repo = "other/repo";
  auto [n2, err2] = resolveRefs(*a, cmd.Context(), {"#3", "other/repo#4"}, refKind::issueRef, t);
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(t.Repo, "other/repo");
}

TEST(ExpandMe, Login) {
  target t;
  t.User = "alice";
  EXPECT_EQ(t.expandMe(" @me ").value(), "alice");
  // Only the exact lower-case spelling is expanded; other text comes back as it was.
  EXPECT_EQ(t.expandMe("@ME").value(), "@ME");
  std::vector<std::string> a{"@me", "bob"}, b{"@me"};
  ASSERT_FALSE(t.expandMeAll({&a, &b}));
  EXPECT_EQ(a, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(b, (std::vector<std::string>{"alice"}));
  target nobody;
  // Without a known login the word passes through unchanged and is no error.
  EXPECT_EQ(nobody.expandMe("@me").value(), "@me");
}

TEST(PullForBranch, HeadOwnerAndAmbiguity) {
  std::vector<pullHead> pulls = {
      {1, "main", "Someone/r", "open"}, {2, "main", "other/r", "open"}, {3, "dev", "o/r", "open"}};
  // The owner matches without regard to case: "someone" finds "Someone/r".
  EXPECT_EQ(pullForBranch(pulls, "someone", "main", "o/r").value(), 1);
  EXPECT_EQ(pullForBranch(pulls, "", "dev", "o/r").value(), 3);
  EXPECT_EQ(pullForBranch(pulls, "", "none", "o/r").value(), 0);
  // With no owner given, heads from every repository count, so #1 and #2 are ambiguous and the
  // call fails rather than picking one.
  auto several = pullForBranch(pulls, "", "main", "o/r");
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().Message(), "branch \"main\" has several open pull requests in o/r (#1, #2); pass a number");
}

// The pull request service stands in as an in-memory list.
struct fakePulls {
  // The functions made by service() capture this object, so it must outlive every lookup that uses
  // them.
  std::vector<pullHead> all;
  int views = 0;
  pullService service() {
    return [this](const target&) {
      pullLookup l;
      l.listOpen = [this](const Context&) -> Result<std::vector<pullHead>> {
        std::vector<pullHead> open;
        for (const auto& p : all)
          if (p.State == "open") open.push_back(p);
        return open;
      };
      l.view = [this](const Context&, std::int64_t n) -> Result<pullHead> {
        ++views;
        for (const auto& p : all)
          if (p.Number == n) return p;
        return Fail(errors::New("not found"));
      };
      l.newestClosed = [this](const Context&,
                              const std::function<bool(const pullHead&)>& match) -> Result<std::optional<pullHead>> {
        // "Newest" here is the first match in list order, so a test must put the latest closed
        // pull request first. Merged ones count as closed, since anything but "open" passes.
        for (const auto& p : all)
          if (p.State != "open" && match(p)) return std::optional<pullHead>(p);
        return std::optional<pullHead>();
      };
      return l;
    };
  }
};

TEST_F(References, PullOfABranch) {
  fakePulls pulls{{{4, "main", "someone/r", "open"}, {5, "main", "o/r", "open"}, {6, "old", "o/r", "closed"}}};
  auto a = app();
  a->opts.repo = "o/r";
  target t;
  auto [n, err] = selectPull(*a, cmd, {"SOMEONE:main"}, false, pulls.service(), t);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(n, 4);
  // #5 comes from o/r itself and #4 from a fork, yet the target's own repository gets no
  // preference.
  auto [several, sevErr] = selectPull(*a, cmd, {"main"}, false, pulls.service(), t);
  ASSERT_TRUE(sevErr);
  EXPECT_EQ(sevErr.Message(), "branch \"main\" has several open pull requests in o/r (#4, #5); pass a number");
  auto [closed, closedErr] = selectPull(*a, cmd, {"old"}, true, pulls.service(), t);
  ASSERT_FALSE(closedErr);
  EXPECT_EQ(closed, 6);
  // The same branch found #6 above; with includeClosed false it fails, and the longer message
  // still matches errNoOpenPull by identity.
  auto [none, noneErr] = selectPull(*a, cmd, {"old"}, false, pulls.service(), t);
  ASSERT_TRUE(noneErr);
  EXPECT_TRUE(errors::Is(noneErr, errNoOpenPull));
  EXPECT_EQ(noneErr.Message(), "no open pull request for branch \"old\" in o/r; pass a number, URL or branch");
  // A blank argument is an error and does not fall back to the current branch.
  auto [blank, blankErr] = selectPull(*a, cmd, {"  "}, false, pulls.service(), t);
  EXPECT_EQ(blankErr.Message(), "pull request cannot be empty");
}

TEST_F(References, PullOfTheCurrentBranch) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  // Detaching HEAD further down needs a commit to point at.
  repo.Commit("f", "x", "first");
  repo.AddRemote("origin", instance() + "/o/r.git");
  auto a = app();
  a->opts.cwd = repo.dir();
  auto ctx = Context::Background();
  target t;
  fakePulls pulls{{{9, "other", "o/r", "merged"}}};

  // The list holds no #17, so the number can only come from the branch name.
  repo.Git({"checkout", "-q", "-b", "pr/17"});
  auto [n, err] = currentPull(*a, ctx, false, pulls.service(), t);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(n, 17);
  EXPECT_EQ(t.Repo, "o/r");

  // A recorded number wins over the branch name, even when merged.
  repo.Git({"config", "branch.pr/17.vorna-cli-pr", "9"});
  auto [recorded, recErr] = currentPull(*a, ctx, false, pulls.service(), t);
  ASSERT_FALSE(recErr) << recErr.Message();
  EXPECT_EQ(recorded, 9);

  repo.Git({"checkout", "-q", "--detach"});
  auto [detached, detErr] = currentPull(*a, ctx, false, pulls.service(), t);
  ASSERT_TRUE(detErr);
  EXPECT_EQ(detErr.Message(), "not on a branch; pass a pull request number, URL or branch");
}

}  // namespace
}  // namespace vn::app
