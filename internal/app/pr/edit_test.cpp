/*
 * Runs the pr edit command against a fake forge and checks exit codes, error text and the requests
 * that were recorded. Each test calls serve to set up pull request 13, runs edit with extra flags,
 * then looks at what was sent. Since the forge's replies are canned, the request bodies are what
 * prove an edit right.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

struct PullEdit : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  const std::string pull = "/api/v1/repos/o/r/pulls/13";

  // The login is alice, and the @me case depends on that: serve uses bob as author unless told
  // otherwise.
  void SetUp() override {
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice"})"));
    h.env["VORNA_TOKEN"] = kFixtureToken;
    h.env["VORNA_CLI_HOST"] = forge.URL();
  }
  // The PATCH reply has a fixed title whatever was sent, so a test has to look at patched() and
  // not at the output to see the new title.
  void serve(const std::string& title, const std::string& author = "bob", bool draft = false) {
    forge.Route("GET", pull,
                Reply::Json(200, fmt::format(R"({{"number":13,"title":"{}","state":"open","user":{{"login":"{}"}},
                  "draft":{},"base":{{"ref":"main"}}}})",
                                             title, author, draft)));
    forge.Route("PATCH", pull, [](const vn::testing::RecordedRequest&) {
      return Reply::Json(201, R"({"number":13,"title":"edited","state":"open","base":{"ref":"main"}})");
    });
  }
  Outcome edit(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"pr", "edit", "13", "-R", "o/r"});
    return h.run(extra);
  }
  std::string patched() {
    auto p = forge.Requests("PATCH", pull);
    return p.empty() ? "" : p.back().body;
  }
  // Keeps only repository requests, so user lookups do not disturb an exact comparison of the
  // order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.path.starts_with("/api/v1/repos/")) out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

TEST_F(PullEdit, TitleKeepsTheDraftMarkerAndReadyRemovesIt) {
  serve("WIP: Old", "bob", true);
  auto got = edit({"--title", "New"});
  ASSERT_EQ(got.code, 0) << got.err;
  // One read and one write: the title flag alone needs the draft state, and that read is reused.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + pull, "PATCH " + pull}));
  EXPECT_NE(patched().find(R"("title":"WIP: New")"), std::string::npos) << patched();

  // Cleared between scenarios, so that the final count of zero PATCH requests covers the last one
  // only.
  forge.ClearRequests();
  serve("[WIP] Fix", "bob", true);
  ASSERT_EQ(edit({"--ready"}).code, 0);
  EXPECT_NE(patched().find(R"("title":"Fix")"), std::string::npos) << patched();

  forge.ClearRequests();
  serve("[wip]", "bob", true);
  auto empty = edit({"--ready"});
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("removing the draft marker leaves an empty title; pass --title"), std::string::npos);
  EXPECT_EQ(forge.Count("PATCH", pull), 0u);
}

TEST_F(PullEdit, RefusalsBeforeAnythingIsSent) {
  // The author equals the login, which the last case needs. That case has to read the pull request
  // first, so the test counts PATCH requests and not all requests.
  serve("Fix", "alice");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "nothing to edit; pass a flag such as --title (see vn pr edit --help)"},
      {{"--draft", "--ready"}, "--draft cannot be combined with --ready"},
      {{"--milestone", "-3"}, "--milestone must be a milestone title or a positive ID, or 0 for none"},
      {{"--title", " "}, "pull request title cannot be empty"},
      {{"--add-reviewer", "@me"},
       "--add-reviewer cannot include @me; Vorna does not let the author review their pull request"},
  };
  for (const auto& [extra, text] : cases) {
    auto got = edit(extra);
    EXPECT_EQ(got.code, 2) << text;
    EXPECT_NE(got.err.find(text), std::string::npos) << got.err;
  }
  EXPECT_EQ(forge.Count("PATCH", pull), 0u);
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/issues/13"), 0u);
}

TEST_F(PullEdit, MilestoneZeroRemovesIt) {
  serve("Fix");
  // The milestone is expected on the issue path, not the pull path, and as a literal 0 in the
  // body.
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/13",
              Reply::Json(201, R"({"number":13,"title":"Fix","state":"open"})"));
  auto got = edit({"--milestone", "0"});
  ASSERT_EQ(got.code, 0) << got.err;
  auto issue = forge.Requests("PATCH", "/api/v1/repos/o/r/issues/13");
  ASSERT_EQ(issue.size(), 1u);
  EXPECT_NE(issue[0].body.find(R"("milestone":0)"), std::string::npos) << issue[0].body;
}

}  // namespace
}  // namespace vn::app
