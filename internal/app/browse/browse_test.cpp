/*
 * Runs the browse command through a test harness against a fake forge, then compares its exit
 * code, output and error text. The Browse fixture signs in and serves the repository o/r, and its
 * browse() helper asks for the address to be printed instead of opened. BrowseClone adds a real
 * Git repository whose origin is o/r, for cases where the path, the commit or the repository name
 * comes from the working directory. Tests register any further replies they need on the forge
 * before the run that asks for them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/browse/browse.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct Browse : ::testing::Test {
  Harness h;
  // A working directory with no repository of its own, so the repository has to be named with -R
  // and paths get no prefix from a subdirectory.
  std::string plain = h.dir.Join("plain");
  Browse() {
    std::filesystem::create_directories(plain);
    h.signIn();
    // The default_branch of this reply is the source of "main" in the expected /src/branch/main/
    // pages, as those cases name no branch themselves.
    h.forge().Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r","default_branch":"main"})"));
  }
  std::string base() { return h.forge().URL() + "/o/r"; }
  // An empty `dir` selects the plain directory. The caller's arguments go last, so a case can
  // leave a bare --commit at the very end of the command line.
  Outcome browse(std::vector<std::string> args, const std::string& dir = "") {
    std::vector<std::string> line{"browse", "--no-browser", "--cwd", dir.empty() ? plain : dir};
    line.insert(line.end(), args.begin(), args.end());
    return h.run(line);
  }
};

// The table shows how a single argument is classified. Digits with an optional # are a number and
// lose leading zeros, so #007 gives /issues/7; 77507cd is a commit, but ABCDEF1 in capitals is a
// path, and ./ turns 1234567 into a path as well. A suffix such as :10-20 becomes a line range,
// while :12 with nothing before it stays a file name. A path that climbs above the root stops
// there, so ../../x gives x.
TEST_F(Browse, PrintsThePageOfEachKindOfArgument) {
  h.forge().Route("GET", "/api/v1/repos/o/r/issues/7", Reply::Json(200, R"({"number":7})"));
  // The two replies differ in the pull_request key, and its presence, even as an empty object,
  // moves number 8 from /issues/ to /pulls/.
  h.forge().Route("GET", "/api/v1/repos/o/r/issues/8", Reply::Json(200, R"({"number":8,"pull_request":{}})"));
  struct Case {
    std::vector<std::string> args;
    // What follows the repository's own address; empty means the repository page itself.
    std::string page;
  } cases[] = {
      {{}, ""},
      {{"--wiki"}, "/wiki"},
      {{"-a"}, "/actions"},
      {{"#007"}, "/issues/7"},
      {{"8"}, "/pulls/8"},
      {{"77507cd"}, "/commit/77507cd"},
      {{"docs/README.md:10-20"}, "/src/branch/main/docs/README.md?display=source#L10-L20"},
      {{"x.go:5"}, "/src/branch/main/x.go?display=source#L5"},
      {{":12"}, "/src/branch/main/:12"},
      {{"./1234567"}, "/src/branch/main/1234567"},
      {{"ABCDEF1"}, "/src/branch/main/ABCDEF1"},
      {{"a b;c/d?.md"}, "/src/branch/main/a%20b%3Bc/d%3F.md"},
      {{"../../x"}, "/src/branch/main/x"},
      {{"."}, ""},
      {{"--branch", "feat/a", "lib"}, "/src/branch/feat/a/lib"},
      {{"--commit", "1234567"}, "/src/commit/1234567"},
      {{"--commit=abcdef0", "lib/x.c:3"}, "/src/commit/abcdef0/lib/x.c?display=source#L3"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"-R", "o/r"});
    auto o = browse(args);
    EXPECT_EQ(o.code, 0) << c.args.front() << ": " << o.err;
    EXPECT_EQ(o.out, base() + c.page + "\n") << (c.args.empty() ? "" : c.args.front());
  }
}

TEST_F(Browse, ACommitSHAAndASectionNeedNoRepositoryRead) {
  // Forgets requests made so far, so that the check at the end speaks for these two runs alone.
  // Neither page contains a branch, so there is no default branch to look up.
  h.forge().ClearRequests();
  for (const char* arg : {"77507cd", "--releases"}) {
    auto o = browse({arg, "-R", "o/r"});
    ASSERT_EQ(o.code, 0) << o.err;
  }
  EXPECT_TRUE(h.forge().Requests("GET", "/api/v1/repos/o/r").empty());
}

// Each case must end with exit code 2 and an empty standard output, so a script that captures the
// address gets nothing. 217 is too short for a commit and counts as a number, hence its conflict
// with --commit. The number of twenty nines is above 18446744073709551615, the largest unsigned
// 64-bit value, and is refused instead of wrapping round.
TEST_F(Browse, Refusals) {
  struct Case {
    std::vector<std::string> args;
    // Part of the expected message; it may stand anywhere in the error output.
    std::string err;
  } cases[] = {
      {{"--wiki", "--releases"}, "--releases cannot be combined with --wiki"},
      {{"--settings", "--branch", "main"}, "--settings cannot be combined with --branch"},
      {{"--branch", "main", "--commit", "abcdef0"}, "--branch cannot be combined with --commit"},
      {{"--commit", "217"}, "--commit cannot be combined with an issue or pull request number"},
      {{"--branch", "main", "abcdef0"}, "--branch cannot be combined with a commit SHA"},
      {{"--wiki", "docs"}, "--wiki cannot be combined with a path"},
      {{"--commit="}, "--commit requires a commit; omit its value for the clone's HEAD"},
      {{"--branch", "a..b"}, "invalid branch name"},
      {{"99999999999999999999"}, "invalid issue or pull request number \"99999999999999999999\""},
      {{" "}, "number, path or commit SHA cannot be empty"},
      {{"a", "b"}, "too many arguments"},
      {{"--commit"}, "--commit without a SHA requires a clone of o/r"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // With -R directly behind it, the bare --commit case has another flag after it and no word
    // that could be taken as its value.
    args.insert(args.end(), {"-R", "o/r"});
    auto o = browse(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
    EXPECT_EQ(o.out, "");
  }
}

// The account can read the repository here, so a 404 means that the number does not exist: exit
// code 1, not the 2 of a usage error.
TEST_F(Browse, MissingNumberIsReported) {
  h.forge().Route("GET", "/api/v1/repos/o/r/issues/5", Reply::Json(404, R"({"message":"not found"})"));
  auto o = browse({"5", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("#5"));
}

TEST_F(Browse, ANumberOpensWithoutAnAccount) {
  // The fixture has already signed in, so the token must leave the environment before the first
  // run for the reads to go out without an Authorization header.
  h.env.erase("VORNA_TOKEN");
  h.forge().Route("GET", "/api/v1/repos/o/r/issues/3", Reply::Json(200, R"({"number":3})"));
  h.forge().Route("GET", "/api/v1/repos/o/r/issues/4", Reply::Json(404, R"({"message":"not found"})"));
  h.forge().Route("GET", "/api/v1/repos/o/hidden/issues/4", Reply::Json(404, R"({"message":"not found"})"));
  // Number and repository both answer 404, so a missing number cannot be told from a repository
  // that is hidden from anonymous readers. The command still succeeds and prints the /pulls/4
  // address.
  h.forge().Route("GET", "/api/v1/repos/o/hidden", Reply::Json(404, R"({"message":"not found"})"));
  auto o = browse({"3", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, base() + "/issues/3\n");
  for (const auto& r : h.forge().Requests("GET", "/api/v1/repos/o/r/issues/3")) {
    EXPECT_FALSE(r.HasHeader("Authorization"));
  }
  o = browse({"4", "-R", "o/hidden"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, h.forge().URL() + "/o/hidden/pulls/4\n");
}

// Takes the place of a real browser: it keeps the addresses in order and reports success without
// starting a program.
struct pageRecorder : terminal::Browser {
  std::vector<std::string> opened;
  Error Open(const Context&, const std::string& url, const std::string&) override {
    opened.push_back(url);
    return {};
  }
};

TEST_F(Browse, OpensThePageWithoutNoBrowser) {
  auto browser = std::make_shared<pageRecorder>();
  // The lambda holds its own share of the recorder, and the test keeps another to read the
  // addresses after the run.
  h.adjust = [browser](Dependencies& d) { d.Browser = browser; };
  // Calls the harness directly because the browse() helper would add --no-browser.
  auto o = h.run({"browse", "--cwd", plain, "-R", "o/r", "-p"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Comparing the whole list also proves that the page was opened exactly once.
  EXPECT_EQ(browser->opened, std::vector<std::string>{base() + "/projects"});
}

struct BrowseClone : Browse {
  vn::testing::GitRepo clone{h.dir.Join("clone")};
  std::string head;
  BrowseClone() {
    clone.AddRemote("origin", h.forge().URL() + "/o/r.git");
    clone.Commit("docs/sub/x.go", "package x\n", "first");
    std::filesystem::create_directories(clone.dir() + "/docs");
    // Needs the commit made above, since a branch must point at something. It gives the table
    // below a second name for the HEAD commit.
    clone.Git({"branch", "main-2"});
    head = clone.RevParse("HEAD");
  }
};

// Relative paths start at the working directory inside the clone, so x.go in docs/sub becomes
// docs/sub/x.go, while a leading slash starts at the repository root. After a spaced --commit, a
// word the clone knows as a commit is used up as its value (HEAD~0, main-2); a word like docs
// stays a path and the commit is HEAD.
TEST_F(BrowseClone, PathsAndCommitsComeFromTheClone) {
  const std::string sub = clone.dir() + "/docs/sub";
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    std::string page;
  } cases[] = {
      {{"x.go"}, sub, "/src/branch/main/docs/sub/x.go"},
      {{"/x.go"}, sub, "/src/branch/main/x.go"},
      {{"../../x"}, sub, "/src/branch/main/x"},
      {{"--commit"}, clone.dir(), "/src/commit/" + head},
      {{"--commit", "docs"}, clone.dir(), "/src/commit/" + head + "/docs"},
      {{"--commit", "docs", "main-2"}, clone.dir(), "/src/commit/" + head + "/docs"},
      {{"--commit", "HEAD~0", "docs"}, clone.dir(), "/src/commit/" + head + "/docs"},
  };
  for (const auto& c : cases) {
    auto o = browse(c.args, c.dir);
    EXPECT_EQ(o.code, 0) << c.args.back() << ": " << o.err;
    EXPECT_EQ(o.out, base() + c.page + "\n") << c.args.back();
  }
  // Another repository takes the path from its root.
  h.forge().Route("GET", "/api/v1/repos/o/other",
                  Reply::Json(200, R"({"full_name":"o/other","default_branch":"dev"})"));
  // The branch follows -R too: "dev" comes from the reply registered just above, not from the
  // clone.
  auto o = browse({"x.go", "-R", "o/other"}, sub);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, h.forge().URL() + "/o/other/src/branch/dev/x.go\n");

  // The equals sign ties the value to the flag, so "nope" cannot fall back to being a path as docs
  // does in the table.
  o = browse({"--commit=nope"}, clone.dir());
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--commit \"nope\" requires a Git clone with that commit"));
}

// A repository name with escape sequences (clearing the screen, setting the
// window title) is refused as invalid from every source, and no byte of
// them reaches either stream.
TEST_F(BrowseClone, EscapesInTheRepositoryNameReachNoTerminal) {
  const std::string name = "o/r\x1b[2J\x1b]0;owned\x07";
  // One place a repository name can come from. `set` plants the bad name there and `unset` removes
  // it, so that the next row tests its own source alone.
  struct Source {
    const char* name;
    std::function<void()> set, unset;
    std::vector<std::string> args = {};
  } sources[] = {
      {"-R", [] {}, [] {}, {"-R", name}},
      {"VORNA_CLI_REPO", [&] { h.env["VORNA_CLI_REPO"] = name; }, [&] { h.env.erase("VORNA_CLI_REPO"); }},
      {"vn.repository",
       [&] {
         clone.Git({"config", "vn.repository", name});
       },
       [&] {
         clone.Git({"config", "--unset", "vn.repository"});
       }},
      {"a Git remote",
       [&] {
         clone.Git({"remote", "set-url", "origin", h.forge().URL() + "/" + name + ".git"});
       },
       [&] {
         clone.Git({"remote", "set-url", "origin", h.forge().URL() + "/o/r.git"});
       }},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    source.set();
    auto o = browse(source.args, clone.dir());
    source.unset();
    EXPECT_NE(o.code, 0);
    EXPECT_EQ(o.out, "");
    // ESC starts both sequences and BEL ends the second, so the absence of these two bytes shows
    // that neither got through; the remaining characters may appear as plain text.
    for (const auto& output : {o.out, o.err}) EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace vn::app
